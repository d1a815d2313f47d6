#include "library/model/tree_walk.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "foundation/byte_order.h"
#include "library/model/file_pages.h"
#include "library/model/sqlite_file_format.h"

namespace qn {
namespace {

using namespace sqlite_file;

// Every rowid: the bounds of a tree's first page.
constexpr RowIdRange kEveryRowId{0, std::numeric_limits<int64_t>::max(), true};

// A page a tree leads to, with the depth and the rowids its parents give it.
struct Slot {
    uint32_t page = 0;
    uint32_t depth = 0;
    RowIdRange bounds = kEveryRowId;
};

// The rowid of the table leaf's cell at `at`: it follows the cell's length.
std::optional<int64_t> cellRowId(const std::vector<unsigned char>& page, size_t at) {
    if (!readVarint(page.data(), at, page.size())) return std::nullopt;
    const std::optional<uint64_t> rowId = readVarint(page.data(), at, page.size());
    if (!rowId) return std::nullopt;
    return static_cast<int64_t>(*rowId);
}

// Whether a table leaf holds the rows its bounds give it: at least half of those its cell list
// names (as far as the list ends before the cells' content begins) lie inside them, as the rows of
// its own leaf do where a few are damaged, and those of a page written where another belongs do not.
// Only the first page of a tree may be an empty leaf (an empty table).
bool leafFitsBounds(const std::vector<unsigned char>& page, size_t head, const RowIdRange& bounds, bool first) {
    const uint32_t cells = bigEndian16(page.data() + head + kCellCountAt);
    const uint32_t contentStart = bigEndian16(page.data() + head + kContentStartAt);
    const size_t listEnd = std::min<size_t>(contentStart == 0 ? kLargestPage : contentStart, page.size());
    size_t named = 0;
    size_t inside = 0;
    for (uint32_t i = 0; i < cells; ++i) {
        const size_t pointer = head + kLeafHeaderBytes + 2 * size_t{i};
        if (pointer + 2 > listEnd) break;
        ++named;
        const std::optional<int64_t> rowId = cellRowId(page, bigEndian16(page.data() + pointer));
        inside += rowId && bounds.holds(*rowId);
    }
    return named == 0 ? first : 2 * inside >= named;
}

class TreeWalker {
public:
    TreeWalker(DatabasePages& pages, uint32_t countedPages) : pages_(pages), countedPages_(countedPages) {
        walk_.reached.assign(static_cast<size_t>(pages.count()) + 1, false);
        walk_.treeOf.assign(walk_.reached.size(), 0);
    }

    TreeWalk run(const std::vector<FileTree>& trees) {
        std::vector<TableParts> tables(trees.size());
        walk_.whole.assign(trees.size(), true);
        walk_.cutOff.resize(trees.size());
        walk_.gone.resize(trees.size());
        for (size_t t = 0; t < trees.size(); ++t) {
            tree_ = static_cast<uint32_t>(t) + 1;
            if (trees[t].index) {
                walk_.whole[t] = walkIndex(trees[t].firstPage);
            } else {
                tables[t] = walkTable(trees[t].firstPage);
            }
        }
        // Whether a page is reached, or free, is known only once every tree is walked.
        const std::vector<bool> free = pages_.freePages();
        for (size_t t = 0; t < trees.size(); ++t) {
            if (!trees[t].index) walk_.whole[t] = judge(tables[t], free, walk_.cutOff[t], walk_.gone[t]);
        }
        return std::move(walk_);
    }

private:
    // What the walk of a table's tree found: the depths of its leaves, and the slots that did not read.
    struct TableParts {
        std::set<uint32_t> leafDepths;
        std::vector<Slot> unread;
    };

    // An index's tree by its pages' kinds alone.
    bool walkIndex(uint32_t first) {
        bool whole = true;
        std::vector<uint32_t> pending{first};
        while (!pending.empty()) {
            const uint32_t number = pending.back();
            pending.pop_back();
            if (!readable(number)) {
                whole = false;
                continue;
            }
            const size_t head = number == 1 ? kHeaderBytes : 0;
            const unsigned char kind = page_[head];
            const uint32_t cells = bigEndian16(page_.data() + head + kCellCountAt);
            if (kind != kIndexLeaf &&
                (kind != kIndexInterior || head + kInteriorHeaderBytes + 2 * size_t{cells} > page_.size())) {
                whole = false;
                continue;
            }
            reach(number);
            if (kind == kIndexLeaf) continue;
            for (uint32_t i = 0; i < cells; ++i) {
                const uint32_t cell = bigEndian16(page_.data() + head + kInteriorHeaderBytes + 2 * i);
                if (cell + 4 > page_.size()) {
                    whole = false;
                    continue;
                }
                pending.push_back(bigEndian32(page_.data() + cell));
            }
            pending.push_back(bigEndian32(page_.data() + head + kRightChildAt));
        }
        return whole;
    }

    TableParts walkTable(uint32_t first) {
        TableParts parts;
        std::vector<Slot> pending{Slot{first, 0, kEveryRowId}};
        while (!pending.empty()) {
            const Slot slot = pending.back();
            pending.pop_back();
            if (!readable(slot.page)) {
                parts.unread.push_back(slot);
                continue;
            }
            const size_t head = slot.page == 1 ? kHeaderBytes : 0;
            const unsigned char kind = page_[head];
            if (kind == kTableLeaf && leafFitsBounds(page_, head, slot.bounds, slot.depth == 0)) {
                reach(slot.page);
                parts.leafDepths.insert(slot.depth);
                continue;
            }
            std::vector<Slot> below;
            if (kind != kTableInterior || !childrenOf(slot, head, below)) {
                parts.unread.push_back(slot);
                continue;
            }
            reach(slot.page);
            pending.insert(pending.end(), below.begin(), below.end());
        }
        return parts;
    }

    // The pages below an inner page of a table's tree, each with its bounds: a cell's page holds the
    // rowids up to the cell's key, the last page those past the last key. False when the keys are out
    // of order or outside the page's own bounds.
    bool childrenOf(const Slot& slot, size_t head, std::vector<Slot>& below) const {
        const uint32_t cells = bigEndian16(page_.data() + head + kCellCountAt);
        if (head + kInteriorHeaderBytes + 2 * size_t{cells} > page_.size()) return false;
        RowIdRange rest = slot.bounds;  // the rowids past the keys read so far
        for (uint32_t i = 0; i < cells; ++i) {
            size_t at = bigEndian16(page_.data() + head + kInteriorHeaderBytes + 2 * i);
            if (at + 4 > page_.size()) return false;
            const uint32_t child = bigEndian32(page_.data() + at);
            at += 4;
            const std::optional<uint64_t> key = readVarint(page_.data(), at, page_.size());
            if (!key) return false;
            const auto rowId = static_cast<int64_t>(*key);
            const bool afterLast = rest.fromLowest || rowId >= rest.low;
            if (!afterLast || rowId > rest.high) return false;
            below.push_back(Slot{child, slot.depth + 1, RowIdRange{rest.low, rowId, rest.fromLowest}});
            rest = RowIdRange{rowId, rest.high, false};
        }
        below.push_back(Slot{bigEndian32(page_.data() + head + kRightChildAt), slot.depth + 1, rest});
        return true;
    }

    void reach(uint32_t number) {
        walk_.reached[number] = true;
        walk_.treeOf[number] = tree_;
    }

    // Reads the page into `page_`: false when it lies outside the file, was reached before or cannot be read.
    bool readable(uint32_t number) {
        return number >= 1 && number <= pages_.count() && !walk_.reached[number] && pages_.read(number, page_);
    }

    // Whether the table's tree read whole; the bounds of its parts that may lie on pages no tree reaches.
    // Where its leaves are not all as deep, a page on the way down holds what another page held: any of
    // its rows may be cut off. A part that did not read is a leaf's where the leaves are as deep as it;
    // a leaf's page whose first byte is no tree page's (zeroed, or written over with other bytes) and
    // that neither a tree nor the list of free pages holds, or that the file's end cut off, was the
    // leaf, and no other page holds its rows. Any other part (an inner page lost, or the way to a leaf
    // damaged: its page one a tree reaches, or a tree page of its own) may be held by pages no tree
    // reaches.
    bool judge(const TableParts& parts, const std::vector<bool>& free, std::vector<RowIdRange>& cutOff,
               std::vector<RowIdRange>& gone) {
        if (parts.leafDepths.size() > 1) {
            cutOff.push_back(kEveryRowId);
            return false;
        }
        for (const Slot& slot : parts.unread) {
            const bool leafSlot = !parts.leafDepths.empty() && slot.depth > 0 && slot.depth == *parts.leafDepths.begin();
            (leafSlot && leafGone(slot.page, free) ? gone : cutOff).push_back(slot.bounds);
        }
        return parts.unread.empty();
    }

    bool leafGone(uint32_t number, const std::vector<bool>& free) {
        if (number > pages_.count()) return number <= countedPages_;
        if (number < 2 || walk_.reached[number] || (number < free.size() && free[number])) return false;
        return pages_.read(number, page_) && !isTreePage(page_[0]);
    }

    DatabasePages& pages_;
    uint32_t countedPages_;
    uint32_t tree_ = 0;  // 1 + the number of the tree being walked
    TreeWalk walk_;
    std::vector<unsigned char> page_;
};

}  // namespace

bool TreeWalk::mayBeCutOff(size_t tree, int64_t rowId) const {
    if (tree >= cutOff.size()) return true;
    for (const RowIdRange& range : cutOff[tree]) {
        if (range.holds(rowId)) return true;
    }
    return false;
}

bool TreeWalk::wasOnGoneLeaf(size_t tree, int64_t rowId) const {
    if (tree >= gone.size()) return false;
    for (const RowIdRange& range : gone[tree]) {
        if (range.holds(rowId)) return true;
    }
    return false;
}

TreeWalk walkTrees(DatabasePages& pages, const std::vector<FileTree>& trees, uint32_t countedPages) {
    return TreeWalker(pages, countedPages).run(trees);
}

}  // namespace qn
