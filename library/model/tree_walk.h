#pragma once
// The trees of a database file (its tables' and their indexes') walked down from their first pages
// by the file format, without SQLite, and checked as a whole tree reads: each page of its tree's
// kind, inside the file and reached once; and in a table's tree, each inner page's keys in order
// and inside the bounds its parent gives it, each leaf's rows inside its bounds, and every leaf as
// deep as the others. A page a tree reaches so is one of its live pages. A page no tree reaches is
// not, unless a part of a tree that does not read (a page overwritten, cut off or read past the
// file's end, or the way down to it damaged) once led to it: then its rows lie inside that part's
// bounds. So a row of a page no tree reaches is one of its table's own, cut off from it, only where
// its rowid falls inside a part of that table's tree that does not read; elsewhere it is an old row
// (a freed page keeps the rows it held, whatever the list of free pages still says of it).
#include <cstdint>
#include <vector>

namespace qn {

class DatabasePages;

// A tree of the file by its first page, as the schema lists it.
struct FileTree {
    uint32_t firstPage = 0;
    bool index = false;
};

// The rowids (low, high] a part of a table's tree holds; `fromLowest` for a part with no lower bound.
struct RowIdRange {
    int64_t low = 0;
    int64_t high = 0;
    bool fromLowest = false;

    bool holds(int64_t rowId) const { return (fromLowest || rowId > low) && rowId <= high; }
};

struct TreeWalk {
    std::vector<bool> reached;  // by page number: a live page of one of the trees (not the pages a long row goes on over)
    std::vector<bool> whole;    // by tree: every page of it read
    // By tree (tables only): the bounds of the parts of it that do not read, where the pages that held
    // them may still lie. A leaf where a leaf belongs whose page is overwritten in place (its first byte
    // no tree page's) or lies past the end of a file cut short held its part alone, and is gone: its
    // bounds are not among them.
    std::vector<std::vector<RowIdRange>> cutOff;
    // By tree (tables only): the bounds of the leaves that are gone (those left out of `cutOff`).
    std::vector<std::vector<RowIdRange>> gone;
    // By page number: 1 + the number of the tree that reached it, 0 for a page none reached.
    std::vector<uint32_t> treeOf;

    // Whether a row of the tree with that rowid may lie on a page no tree reaches.
    bool mayBeCutOff(size_t tree, int64_t rowId) const;
    // Whether a row of the tree with that rowid was on a leaf that is gone.
    bool wasOnGoneLeaf(size_t tree, int64_t rowId) const;
};

// Walks the trees in turn; a page one of them reached is not reached again by another. `countedPages`
// is the database's length in pages as its header counts it (0 when the header cannot be trusted for
// it): pages past the file's end up to it were cut off with the file's end.
TreeWalk walkTrees(DatabasePages& pages, const std::vector<FileTree>& trees, uint32_t countedPages);

}  // namespace qn
