/*
 * Runs the disc set functions against the store that the fixture holds, mostly by adding games,
 * linking them and reading the changed fields back. Each test takes the store's lock first and
 * keeps it to its end, because the functions under test require the mutex to be held. Games go in
 * out of disc order or with awkward ids and names, so that a result in store order or argument
 * order differs from the expected one. Later steps within a test build on the sets that earlier
 * steps left behind.
 */
#include "library/scan/disc_sets.h"

#include <gtest/gtest.h>

#include "foundation/paths.h"
#include "library/model/test_support/seed.h"
#include "library/scan/test_support/scan_test_support.h"

namespace qn::discsets {
namespace {

class DiscSets : public test::ScanFixture {
protected:
    // Looks the game up afresh on each call, so a check after an upsert reads the stored state.
    // The id must exist, since the result of findGame is dereferenced unchecked.
    Game& game(const std::string& id) { return *store.findGame(id); }
    // A game titled after its file, as a scan names it.
    Game disc(const std::string& id, const std::string& emulator, const std::string& path) {
        // The title is the file name without folder and extension, so "/r/Riven (Disc 1).chd"
        // gives "Riven (Disc 1)" and both title and path name the disc.
        return addGame({.id = id, .title = fileStem(path), .romPath = path, .emulatorIDString = emulator});
    }

    // Keeps the order of the pointers, so comparing the result checks the order as well as the
    // membership.
    std::vector<std::string> ids(const std::vector<Game*>& games) {
        std::vector<std::string> result;
        for (const Game* g : games) result.push_back(g->id);
        return result;
    }
};

// The store order is c, a, b while the disc order is a, b, c, which tells the two apart in the
// checks below.
TEST_F(DiscSets, LinkingSharesTheCoverAndRenumbersInDiscOrder) {
    StoreLock lock(store.mutex);
    addGame({.id = "c", .title = "FF (Disc 3)", .romPath = "/roms/FF (Disc 3).chd", .emulatorIDString = "E",
             .sortOrder = 30});
    addGame({.id = "a", .title = "FF (Disc 1)", .romPath = "/roms/FF (Disc 1).chd", .emulatorIDString = "E",
             .sortOrder = 40});
    addGame({.id = "b", .title = "FF (Disc 2)", .romPath = "/roms/FF (Disc 2).chd", .emulatorIDString = "E",
             .screenScraperGameId = 77, .steamGridDBCheckedAt = 5.0, .sortOrder = 12});

    // The repeated "a" and the unknown id must both drop out, leaving three games to link.
    linkGames(store, {"c", "a", "b", "a", "missing"});
    const std::string set = game("a").discGroupIDString;
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(ids(setOf(store, game("a"))), (std::vector<std::string>{"a", "b", "c"}));
    // The smallest sortOrder of 30, 40 and 12 is 12, so the discs take 12, 13 and 14 although b
    // was the game that held 12.
    EXPECT_EQ(game("a").sortOrder, 12);
    EXPECT_EQ(game("b").sortOrder, 13);
    EXPECT_EQ(game("c").sortOrder, 14);
    EXPECT_EQ(game("c").discGroupOrder, 2);
    EXPECT_EQ(game("a").screenScraperGameId, 77);  // no cover URL: the first with an id is the source
    EXPECT_FALSE(game("a").steamGridDBCheckedAt);  // not a shared field

    // The change is made on a copy and written back with upsertGame; sharing is then asked for by
    // id, with c as the source.
    Game covered = game("c");
    covered.setCoverImage("https://example.invalid/ff.png");
    store.upsertGame(covered);
    shareCoverWithSet(store, "c");
    EXPECT_EQ(game("a").coverImageURLString, "https://example.invalid/ff.png");
    // c has no such timestamp, yet b keeps its own: sharing must not clear what it doesn't share.
    EXPECT_EQ(game("b").steamGridDBCheckedAt, 5.0);

    moveDisc(store, set, 0, -1);  // out of range: nothing moves
    // The last disc would go to place 3 of a set with places 0 to 2, so this move is ignored too.
    moveDisc(store, set, 2, 1);
    EXPECT_EQ(ids(setOf(store, game("a"))), (std::vector<std::string>{"a", "b", "c"}));
    moveDisc(store, set, 0, 1);
    EXPECT_EQ(ids(setOf(store, game("a"))), (std::vector<std::string>{"b", "a", "c"}));
    // The blanks around the id must be ignored. The reset undoes the swap made just above by
    // reading the disc numbers again.
    resetOrderFromFilenames(store, " " + set + " ");
    EXPECT_EQ(ids(setOf(store, game("a"))), (std::vector<std::string>{"a", "b", "c"}));

    unlinkGame(store, "b");
    EXPECT_EQ(game("b").discGroupIDString, "");
    EXPECT_FALSE(game("b").discGroupOrder);
    // members answers in store order, where c was added before a; setOf would give a first.
    EXPECT_EQ(ids(members(store, set)), (std::vector<std::string>{"c", "a"}));
    unlinkGame(store, "a");  // one disc left: it leaves too
    EXPECT_EQ(game("c").discGroupIDString, "");
}

TEST_F(DiscSets, LinkingReusesOneSetIdAndMakesANewOneForTwo) {
    StoreLock lock(store.mutex);
    addGame({.id = "a", .title = "a", .romPath = "/r/a.chd", .emulatorIDString = "E"});
    addGame({.id = "b", .title = "b", .romPath = "/r/b.chd", .emulatorIDString = "E"});
    addGame({.id = "c", .title = "c", .romPath = "/r/c.chd", .emulatorIDString = "E"});
    addGame({.id = "d", .title = "d", .romPath = "/r/d.chd", .emulatorIDString = "E"});
    // A single game is too few for a set, so its id stays blank.
    linkGames(store, {"a"});
    EXPECT_EQ(game("a").discGroupIDString, "");
    linkGames(store, {"a", "b"});
    const std::string first = game("a").discGroupIDString;
    linkGames(store, {"b", "c"});  // c had no set: b's set is reused
    EXPECT_EQ(game("c").discGroupIDString, first);
    // d joins the first set here and is then moved to "OTHER" by hand, so the next link meets two
    // games from different sets.
    linkGames(store, {"a", "d"});
    Game other = game("d");
    other.discGroupIDString = "OTHER";
    store.upsertGame(other);
    linkGames(store, {"c", "d"});  // two sets: a new id
    EXPECT_NE(game("c").discGroupIDString, first);
    EXPECT_NE(game("c").discGroupIDString, "OTHER");
    EXPECT_EQ(game("b").discGroupIDString, first);  // the rest of the old set keeps its id
}

TEST_F(DiscSets, FileNameOrderPutsNumberedNamesFirstByNumber) {
    StoreLock lock(store.mutex);
    // The titles carry no disc number, so the order can only come from the file names. Compared as
    // text, "Disc 10" would come before "Disc 2"; compared as numbers, 2 precedes 10, and the name
    // without a number goes last.
    addGame({.id = "x", .title = "x", .romPath = "/r/Game.chd", .emulatorIDString = "E"});
    addGame({.id = "ten", .title = "ten", .romPath = "/r/Game (Disc 10).chd", .emulatorIDString = "E"});
    addGame({.id = "two", .title = "two", .romPath = "/r/Game (Disc 2).chd", .emulatorIDString = "E"});
    linkGames(store, {"x", "ten", "two"});
    resetOrderFromFilenames(store, game("x").discGroupIDString);
    EXPECT_EQ(ids(setOf(store, game("x"))), (std::vector<std::string>{"two", "ten", "x"}));
}

TEST_F(DiscSets, SuggestionsGroupByEmulatorAndKey) {
    StoreLock lock(store.mutex);
    disc("a", "EMU", "/r/Game (Disc 1).chd");
    disc("b", "emu", "/r/Game (Disc 2).chd");
    disc("c", "OTHER", "/r/Game (Disc 3).chd");
    disc("d", "", "/r/Solo (Disc 1).exe");
    disc("e", "", "/r/Solo (Disc 2).exe");
    std::vector<Game*> all;
    for (Game& g : store.games) all.push_back(&g);
    // "EMU" and "emu" count as one emulator, and a blank emulator id forms a group as well. Game c
    // is alone under its emulator, so it is not suggested.
    EXPECT_EQ(suggestSets(all), (std::vector<std::vector<std::string>>{{"a", "b"}, {"d", "e"}}));
    // Siblings are matched by key alone, so c is found here despite its other emulator.
    EXPECT_EQ(ids(discSiblings(game("a"), all)), (std::vector<std::string>{"b", "c"}));
}

TEST_F(DiscSets, AutomaticLinkingNeedsDiscNumbers) {
    StoreLock lock(store.mutex);
    // Both emulators have the same system id; the automatic linking flag is set for this one only,
    // which is why the Myst discs below stay apart.
    test::seed(store, Emulator{.id = "AUTO", .name = "Auto", .autoLinkMultiDiscGames = true,
                               .screenScraperSystemId = 57});
    test::seed(store, Emulator{.id = "MANUAL", .name = "Manual", .screenScraperSystemId = 57});
    struct Case {
        const char* id;
        const char* emulator;
        const char* path;
    };
    const Case games[] = {
        {"ff1", "auto", "/r/FF (USA) (Disc 1).chd"},  {"ff2", "AUTO", "/r/FF (USA) (Disc 2).chd"},
        {"t-us", "AUTO", "/r/Tetris (USA).nes"},     {"t-jp", "AUTO", "/r/Tetris (JPN).nes"},
        {"r1", "AUTO", "/r/Riven (USA) (Disc 1).chd"}, {"r1b", "AUTO", "/r/Riven (Disc 1).chd"},
        {"m1", "MANUAL", "/r/Myst (Disc 1).chd"},     {"m2", "MANUAL", "/r/Myst (Disc 2).chd"},
        // A folder named like a disc makes no disc of the files in it.
        {"cd-a", "AUTO", "/mnt/cd1/Dino (Disc 1).chd"}, {"cd-b", "AUTO", "/mnt/cd1/Dino (Disc 2).chd"},
        {"t-cd", "AUTO", "/mnt/cd1/Tetris.nes"},
    };
    for (const Case& g : games) disc(g.id, g.emulator, g.path);
    // The two sets are FF, whose games spell the emulator id in different case, and Dino. Tetris
    // names no disc, and the Riven games both claim disc 1, so neither makes a set.
    EXPECT_EQ(autoLinkSets(store), 2);
    EXPECT_FALSE(game("ff1").discGroupIDString.empty());
    EXPECT_EQ(game("cd-b").discGroupOrder, 1);
    EXPECT_EQ(game("ff1").discGroupIDString, game("ff2").discGroupIDString);
    for (const char* id : {"t-us", "t-jp", "t-cd", "r1", "r1b", "m1", "m2"}) EXPECT_EQ(game(id).discGroupIDString, "") << id;
    EXPECT_EQ(autoLinkSets(store), 0);  // linked already

    disc("ff3", "AUTO", "/r/FF (USA) (Disc 3).chd");
    // Growing a set counts like making one. The new disc is the only loose one, and it takes place
    // 2 behind the two linked before.
    EXPECT_EQ(autoLinkSets(store), 1);
    EXPECT_EQ(game("ff3").discGroupIDString, game("ff1").discGroupIDString);
    EXPECT_EQ(game("ff3").discGroupOrder, 2);
}

}  // namespace
}  // namespace qn::discsets
