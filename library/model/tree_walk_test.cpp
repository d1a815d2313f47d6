#include "library/model/tree_walk.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "library/model/file_pages.h"
#include "library/model/query_number.h"
#include "library/model/sqlite_file_format.h"
#include "library/model/test_support/damaged_library.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

using namespace sqlite_file;

constexpr size_t kPage = 4096;

// A library of 20,000 games, whose games' tree is three pages deep, and the pages the damage is
// done to: the first inner page below the first page, the first leaf below that, and the last leaf.
struct GamesTree {
    std::string bytes;
    uint32_t first = 0;
    uint32_t inner = 0;
    uint32_t leaf = 0;
    uint32_t lastLeaf = 0;
};

const unsigned char* pageOf(const std::string& bytes, uint32_t number) {
    return reinterpret_cast<const unsigned char*>(bytes.data()) + static_cast<size_t>(number - 1) * kPage;
}

uint32_t firstChild(const std::string& bytes, uint32_t number) {
    const unsigned char* page = pageOf(bytes, number);
    return bigEndian32(page + bigEndian16(page + kInteriorHeaderBytes));
}

uint32_t lastChild(const std::string& bytes, uint32_t number) { return bigEndian32(pageOf(bytes, number) + kRightChildAt); }

// The rowid of a table leaf's first cell.
int64_t firstRowId(const std::string& bytes, uint32_t leaf) {
    const unsigned char* page = pageOf(bytes, leaf);
    size_t at = bigEndian16(page + kLeafHeaderBytes);
    readVarint(page, at, kPage);
    return static_cast<int64_t>(readVarint(page, at, kPage).value_or(0));
}

class TreeWalkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const test::TempDir dir("quarn-tree-walk");
        const std::string path = dir.file("library.db");
        std::string why;
        ASSERT_TRUE(test::writeWholeLibrary(path, 20000, why)) << why;
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        tree_.first = static_cast<uint32_t>(queryNumber(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'games'"));
        sqlite3_close_v2(db);
        tree_.bytes = test::readTestFile(path);
        tree_.inner = firstChild(tree_.bytes, tree_.first);
        tree_.leaf = firstChild(tree_.bytes, tree_.inner);
        tree_.lastLeaf = lastChild(tree_.bytes, lastChild(tree_.bytes, tree_.first));
    }

    // Walks the games' tree of the bytes as a file.
    TreeWalk walk(const std::string& bytes, uint32_t countedPages) {
        const std::string path = dir_.file("damaged.db");
        test::writeTestFile(path, bytes);
        DatabasePages pages(path, kPage);
        return walkTrees(pages, {FileTree{tree_.first, false}}, countedPages);
    }

    static inline GamesTree tree_;
    test::TempDir dir_{"quarn-tree-walk"};
};

// Each way a part of the tree is lost, and what the walk makes of it: the part's rows may lie on a
// page no tree reaches where its page was cut off or written over with another tree page (the
// bounds of the part are kept), and are gone with a leaf zeroed in place or cut off with the file.
TEST_F(TreeWalkTest, ALostPartKeepsItsBoundsOnlyWhereItsRowsMayLieElsewhere) {
    ASSERT_EQ(pageOf(tree_.bytes, tree_.inner)[0], kTableInterior) << "the tree is not three pages deep";
    ASSERT_EQ(pageOf(tree_.bytes, tree_.leaf)[0], kTableLeaf);
    const uint32_t pages = static_cast<uint32_t>(tree_.bytes.size() / kPage);
    const auto zero = [](std::string& bytes, uint32_t page) { bytes.replace((page - 1) * kPage, kPage, kPage, '\0'); };
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        bool headerCounts;   // the header's page count is believed
        uint32_t lostPage;   // the page of the lost part
        bool boundsKept;     // its bounds are among those cut off (else none are)
    };
    const std::vector<Case> cases = {
        {"a leaf written over with the last leaf", [&](std::string& b) { b.replace((tree_.leaf - 1) * kPage, kPage, tree_.bytes, (tree_.lastLeaf - 1) * kPage, kPage); }, true, tree_.leaf, true},
        {"a leaf zeroed", [&](std::string& b) { zero(b, tree_.leaf); }, true, tree_.leaf, false},
        {"an inner page zeroed", [&](std::string& b) { zero(b, tree_.inner); }, true, tree_.inner, true},
        {"the last leaf cut off with the file", [&](std::string& b) { b.resize((tree_.lastLeaf - 1) * kPage); }, true, tree_.lastLeaf, false},
        {"the last leaf cut off, the page count unknown", [&](std::string& b) { b.resize((tree_.lastLeaf - 1) * kPage); }, false, tree_.lastLeaf, true},
    };
    const TreeWalk whole = walk(tree_.bytes, pages);
    EXPECT_TRUE(whole.whole[0]);
    EXPECT_TRUE(whole.cutOff[0].empty());
    EXPECT_TRUE(whole.reached[tree_.leaf] && whole.reached[tree_.inner] && whole.reached[tree_.lastLeaf]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = tree_.bytes;
        c.damage(bytes);
        const TreeWalk damaged = walk(bytes, c.headerCounts ? pages : 0);
        EXPECT_FALSE(damaged.whole[0]);
        EXPECT_FALSE(c.lostPage < damaged.reached.size() && damaged.reached[c.lostPage]);
        const uint32_t leaf = c.lostPage == tree_.inner ? tree_.leaf : c.lostPage;
        EXPECT_EQ(damaged.mayBeCutOff(0, firstRowId(tree_.bytes, leaf)), c.boundsKept);
        EXPECT_EQ(damaged.cutOff[0].empty(), !c.boundsKept);
        // The rows the last leaf holds lie outside the first leaf's part.
        if (c.lostPage == tree_.leaf) EXPECT_FALSE(damaged.mayBeCutOff(0, firstRowId(tree_.bytes, tree_.lastLeaf)));
    }
}

}  // namespace
}  // namespace qn
