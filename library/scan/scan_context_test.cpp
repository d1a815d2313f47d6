/*
 * Tests the path index and the offer records of a scan pass through their public calls. The first
 * test fills an index well past its starting size, then reads each key, its entry number and its
 * game id back. The second offers one path from two emulators and checks what is left after its
 * game is forgotten.
 */
#include "library/scan/scan_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn::scanner {
namespace {

// The path index keeps every key it was given through its growth, tells keys that share long
// beginnings apart, and holds a changing game id per key.
TEST(PathIndex, FindsEveryKeyAndItsGameThroughGrowth) {
    PathIndex index;
    // The table has no slots before the first insert, so this lookup must return early.
    EXPECT_EQ(index.find("/roms/a.sfc"), kNone);
    std::vector<std::string> keys = {"", "/", "/roms", "/roms/", "/roms/a.sfc", "/roms/a.sfc.bak", "/roms/A.sfc"};
    // With the seven keys above this makes 3007, enough to grow the table from 16 slots to 8192
    // and move the entries each time.
    for (int i = 0; i < 3000; ++i) keys.push_back("/games/Super Mega Dragon " + std::to_string(i) + " (USA).sfc");
    std::vector<PathIndex::Id> ids;
    for (const std::string& key : keys) {
        const auto [id, made] = index.insert(key);
        EXPECT_TRUE(made) << key;
        ids.push_back(id);
        index.setGameId(id, "game-" + key);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(index.find(keys[i]), ids[i]) << keys[i];
        EXPECT_EQ(index.key(ids[i]), keys[i]);
        EXPECT_EQ(index.gameId(ids[i]), "game-" + keys[i]);
        // A second insert must return the existing number and make no entry.
        EXPECT_EQ(index.insert(keys[i]), std::make_pair(ids[i], false));
    }
    EXPECT_EQ(index.find("/roms/b.sfc"), kNone);
    // The generated names end at 2999, so this key differs from stored ones only in its number.
    EXPECT_EQ(index.find("/games/Super Mega Dragon 3000 (USA).sfc"), kNone);

    index.setGameId(ids[4], "");
    EXPECT_EQ(index.gameId(ids[4]), "");
    index.setGameId(ids[4], "again");
    EXPECT_EQ(index.gameId(ids[4]), "again");
    EXPECT_EQ(index.key(ids[4]), "/roms/a.sfc");
}

TEST(ScanContext, ForgottenPathsStayOffered) {
    ScanContext context;
    context.emulatorNumber = context.numberOfEmulator("b");
    context.folderNumber = 0;
    const PathIndex::Id id = context.paths.insert("/roms/a.sfc").first;
    context.paths.setGameId(id, "G1");
    context.recordOffer(context.paths[id]);
    // "b" was numbered first, so the expected order "a", "b" below shows that the producers are
    // sorted by key, not by number.
    context.emulatorNumber = context.numberOfEmulator("a");
    context.recordOffer(context.paths[id]);
    // The repeated offer must not list "a" twice.
    context.recordOffer(context.paths[id]);
    EXPECT_EQ(context.indexedGame("/roms/a.sfc"), "G1");
    context.forgetPath("/roms/a.sfc");
    EXPECT_EQ(context.indexedGame("/roms/a.sfc"), "");
    EXPECT_TRUE(context.produced("/roms/a.sfc"));
    EXPECT_TRUE(context.producedInFolder("/roms/a.sfc"));
    EXPECT_EQ(context.producersOf("/roms/a.sfc"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(context.produced("/roms/b.sfc"));
}

}  // namespace
}  // namespace qn::scanner
