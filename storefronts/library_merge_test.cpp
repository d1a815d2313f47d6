// The merge against a real library database file.
#include "storefronts/library_merge.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "emulators/blocked_games.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "storefronts/test_support/store_home.h"
#include "testing/temp_dir.h"

namespace qn::storefronts {
namespace {

// The installed flag follows from the path: a game without installPath is owned but not installed.
// Platforms left at nullopt mean the store named no list, which is different from an empty list.
StoreGame found(Storefront store, const std::string& id, const std::string& title, const std::string& installPath = "",
                const std::string& coverUrl = "", std::optional<std::string> platforms = std::nullopt) {
    StoreGame game;
    game.store = store;
    game.id = id;
    game.title = title;
    game.installed = !installPath.empty();
    game.installPath = installPath;
    game.coverUrl = coverUrl;
    game.platforms = std::move(platforms);
    return game;
}

// Fixture that gives each test its own database file. The dir member is declared before library,
// and members are destroyed in reverse order, so the library object goes before the directory that
// holds its file. The covers member holds what the latest run asked for.
class Merge : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library.open(dir.file("GameLibrary.db"), error)) << error;
    }

    // One import of the store with these found games, as the import driver prepares it.
    ImportSummary run(Storefront store, const std::vector<StoreGame>& games, bool signedIn = false,
                      std::optional<std::set<std::string>> owned = std::nullopt,
                      std::set<std::string> blocked = {}) {
        StoreMerge merge;
        merge.store = store;
        // Keyed by store id, so of two found games with the same id the later one replaces the
        // earlier.
        for (const StoreGame& game : games) merge.found[game.id] = game;
        {
            // Tests that already hold this lock call run too; that works because the store's lock
            // is recursive. The index is built anew for each run, so a second import sees what the
            // first one wrote.
            StoreLock lock(library.mutex);
            merge.known = knownGameIndex(library, store);
        }
        merge.blockedKeys = std::move(blocked);
        merge.ownedIds = std::move(owned);
        merge.signedIn = signedIn;
        ImportSummary summary;
        // Emptied first, so that a test's expectations on covers concern this run alone.
        covers.clear();
        EXPECT_TRUE(mergeStoreGames(library, merge, summary, covers));
        return summary;
    }

    // Looks at the store id only and returns the first match in library order, so a test must not
    // use one id for two stores. The pointer leads into library.games; fetch it again after
    // anything that changes the list.
    const Game* byStoreId(const std::string& storeId) {
        for (const Game& game : library.games) {
            if (game.storefrontGameID == storeId) return &game;
        }
        return nullptr;
    }

    test::TempDir dir{"quarn-merge"};
    Store library;
    std::vector<CoverRequest> covers;
};

TEST_F(Merge, NewGamesThenAnUnchangedImportWritesNothing) {
    // The sort order of 41 is the highest in the library, so the two new games below must get 42
    // and 43.
    test::seed(library, Game{.id = "plain", .title = "Library plain", .romPath = "/roms/a.nes", .sortOrder = 41});
    const std::vector<StoreGame> games = {
        found(Storefront::Steam, "440", "Team Fortress 2", "/steam/steamapps/common/Team Fortress 2", "https://cdn/440.jpg",
              "windows"),
        found(Storefront::Steam, "20", "Owned Only", "", "https://cdn/20.jpg"),
        found(Storefront::Steam, "not-a-number", "Cannot be launched"),
    };
    const ImportSummary first = run(Storefront::Steam, games);
    // Two of the three found games are imported. The third has no install path and an id that is
    // not a number, so there is nothing to start it by; it is left out without counting as
    // blocked.
    EXPECT_EQ(first.imported, 2);
    EXPECT_EQ(first.updated + first.removed + first.skippedBlocked, 0);
    ASSERT_EQ(library.games.size(), 3u);

    const Game* owned = byStoreId("20");
    const Game* installed = byStoreId("440");
    ASSERT_TRUE(owned && installed);
    // A game that is not installed gets the store's launch address as its romPath, while an
    // installed one gets its install folder, as checked for "440" below.
    EXPECT_EQ(owned->romPath, "steam://rungameid/20");
    EXPECT_EQ(owned->storefrontInstalled, std::optional<bool>(false));
    EXPECT_EQ(owned->storefrontPlatforms, std::nullopt);
    EXPECT_EQ(owned->sortOrder, 42) << "new games follow the library in id order";
    EXPECT_EQ(installed->sortOrder, 43);
    EXPECT_EQ(installed->romPath, "/steam/steamapps/common/Team Fortress 2");
    EXPECT_EQ(installed->title, "Team Fortress 2");
    EXPECT_EQ(installed->librarySourceID, "steam");
    EXPECT_EQ(installed->platformHint, "PC");
    EXPECT_EQ(installed->epicAppName, "");
    EXPECT_EQ(installed->storefrontInstalled, std::optional<bool>(true));
    EXPECT_EQ(installed->storefrontPlatforms, std::optional<std::string>("windows"));
    EXPECT_EQ(installed->coverImageOptions, std::vector<std::string>{"https://cdn/440.jpg"});
    EXPECT_GT(installed->dateAdded, 0.0);
    // Both times must be equal, not merely close: a new game counts as freshly fetched at the
    // moment it was added.
    EXPECT_EQ(installed->metadataLastFetchAt, std::optional<double>(installed->dateAdded));
    // Each request carries the library id, a key made of store and store id, and the cover
    // address, in the same id order as the sort order: "20" before "440".
    EXPECT_EQ(covers, (std::vector<CoverRequest>{{owned->id, "steam:20", "https://cdn/20.jpg"},
                                                {installed->id, "steam:440", "https://cdn/440.jpg"}}));

    // What a fresh start reads back from the file is what the merge wrote.
    Store reopened;
    std::string error;
    ASSERT_TRUE(reopened.open(dir.file("GameLibrary.db"), error)) << error;
    EXPECT_EQ(reopened.games, library.games);

    // The counter is compared around the second import, because a summary of zeros alone would not
    // show a row rewritten with the same values.
    const uint64_t writes = library.changeCounter;
    const ImportSummary again = run(Storefront::Steam, games);
    EXPECT_EQ(again.imported + again.updated + again.removed + again.skippedBlocked, 0);
    EXPECT_EQ(library.changeCounter, writes) << "an unchanged import writes no row";
    EXPECT_TRUE(covers.empty());
}

TEST_F(Merge, KnownGamesAreUpdatedFieldByField) {
    StoreLock lock(library.mutex);
    // L1 differs from the found game in title, path and emulator and has its own cover; L2 has no
    // cover. So one import shows both what is overwritten and what is only filled in when empty.
    test::seed(library, Game{.id = "L1",
                             .title = "Library L1",
                             .libraryDisplayName = "My Name",
                             .romPath = "/old/path",
                             .emulatorIDString = "some-emulator",
                             .coverImageURLString = "https://mine.jpg",
                             .librarySourceID = "gog",
                             .storefrontGameID = "1",
                             .storefrontInstalled = true});
    test::seed(library, Game{.id = "L2", .title = "Library L2", .romPath = "/gog/two", .librarySourceID = "gog",
                             .storefrontGameID = "2", .storefrontInstalled = true});
    test::seed(library, Game{.id = "L3", .title = "Library L3", .romPath = "/epic/Sugar", .librarySourceID = "epic",
                             .epicAppName = "Sugar"});

    const ImportSummary gog = run(Storefront::GOG, {found(Storefront::GOG, "1", "New Title", "/gog/one", "https://store.jpg",
                                                          "windows,linux"),
                                                    found(Storefront::GOG, "2", "Library 2", "/gog/two", "https://cover.jpg")});
    // A game counts once however many of its fields change: L1 gets a new title, path, emulator
    // and platform list and still adds just 1.
    EXPECT_EQ(gog.updated, 2);
    EXPECT_EQ(gog.imported, 0);
    const Game* one = library.findGame("L1");
    EXPECT_EQ(one->title, "New Title");
    EXPECT_EQ(one->libraryDisplayName, "My Name") << "the user's own name is never touched";
    EXPECT_EQ(one->romPath, "/gog/one");
    // The emulator is cleared because the game now points at the store's install folder.
    EXPECT_EQ(one->emulatorIDString, "");
    EXPECT_EQ(one->coverImageURLString, "https://mine.jpg") << "an existing cover stays";
    EXPECT_EQ(one->storefrontPlatforms, std::optional<std::string>("windows,linux"));
    EXPECT_EQ(library.findGame("L2")->coverImageURLString, "https://cover.jpg");
    EXPECT_TRUE(covers.empty()) << "only new games ask for covers";

    // L3 has no store id yet, but its epicAppName and its path both fit the found game. The merge
    // must fill in the id on that row and not add a fourth game.
    const ImportSummary epic = run(Storefront::Epic, {found(Storefront::Epic, "Sugar", "Sugar", "/epic/Sugar")});
    EXPECT_EQ(epic.updated, 1);
    EXPECT_EQ(library.findGame("L3")->storefrontGameID, "Sugar");
    EXPECT_EQ(library.games.size(), 3u);
}

TEST_F(Merge, AdoptsAPlainGameOfTheStoreAtTheInstallPath) {
    StoreLock lock(library.mutex);
    // The last plain Steam game at the path in library order wins; other stores' games and games
    // that already have a store id are never adopted.
    test::seed(library, Game{.id = "first", .title = "Library first", .romPath = "/steam/common/Portal 2/",
                             .librarySourceID = "steam"});
    test::seed(library, Game{.id = "second", .title = "Library second", .romPath = "/steam/common/Portal 2",
                             .librarySourceID = "steam"});
    test::seed(library, Game{.id = "gog-game", .title = "Library gog-game", .romPath = "/steam/common/Portal 2",
                             .librarySourceID = "gog"});
    test::seed(library, Game{.id = "has-id", .title = "Library has-id", .romPath = "/steam/common/Portal 2",
                             .librarySourceID = "steam", .storefrontGameID = "999"});
    // Ids are handled in order. 620 takes "second", the last plain Steam game at the path; 621 has
    // the same path and gets "first", the only plain one left. The trailing slash in the path of
    // "first" does not prevent the match. 999 is matched by its id and needs no path.
    const ImportSummary summary = run(Storefront::Steam,
                                      {found(Storefront::Steam, "620", "Portal 2", "/steam/common/Portal 2"),
                                       found(Storefront::Steam, "621", "Portal 2 copy", "/steam/common/Portal 2"),
                                       found(Storefront::Steam, "999", "Has an id")});
    EXPECT_EQ(summary.imported, 0);
    EXPECT_EQ(summary.updated, 3);
    EXPECT_EQ(library.findGame("second")->storefrontGameID, "620");
    EXPECT_EQ(library.findGame("first")->storefrontGameID, "621") << "once adopted, a game is no longer plain";
    EXPECT_EQ(library.findGame("gog-game")->storefrontGameID, "");
    // This game was found without an install path, so its old folder gives way to the launch
    // address.
    EXPECT_EQ(library.findGame("has-id")->romPath, "steam://rungameid/999");
}

TEST_F(Merge, BlockedByEitherKey) {
    // One key is made from the store and id, the other from the install folder. The folder is
    // blocked without a trailing slash and found with one, so gamePathKey has to bring both to the
    // same form.
    const std::set<std::string> blocked = {gamePathKey(storefrontGamePath(Storefront::Steam, "30")), gamePathKey("/steam/common/Blocked Folder")};
    const ImportSummary summary =
        run(Storefront::Steam,
            {found(Storefront::Steam, "30", "Blocked by id"), found(Storefront::Steam, "31", "Blocked by folder",
                                                                     "/steam/common/Blocked Folder/"),
             found(Storefront::Steam, "32", "Free")},
            false, std::nullopt, blocked);
    // Blocked games are counted apart and get no row; only "32" reaches the library.
    EXPECT_EQ(summary.skippedBlocked, 2);
    EXPECT_EQ(summary.imported, 1);
    EXPECT_EQ(library.games.size(), 1u);
}

// Each case imports an installed GOG game, then runs an import that finds nothing, and checks
// whether the row is kept as uninstalled or removed.
TEST_F(Merge, GamesNotFoundAgain) {
    struct Case {
        const char* name;
        bool signedIn;
        std::optional<std::set<std::string>> owned;
        bool kept;
    };
    // When there is an owned list, it decides alone, even while signed out. Without one, being
    // signed in keeps the game, since its absence proves nothing, and being signed out removes it.
    const Case cases[] = {
        {"signed out", false, std::nullopt, false},
        {"signed in, owned list unavailable", true, std::nullopt, true},
        {"owned list lacks it", true, std::set<std::string>{"1"}, false},
        {"owned list has it", true, std::set<std::string>{"1", "7"}, true},
        {"owned list has it while signed out", false, std::set<std::string>{"7"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Walks a copy, because deleteGame changes the list that the loop would otherwise be
        // iterating. The cases share one library, so each has to start empty.
        for (const Game& game : std::vector<Game>(library.games)) library.deleteGame(game.id);
        run(Storefront::GOG, {found(Storefront::GOG, "7", "Uninstalled Later", "/gog/seven")});
        const ImportSummary summary = run(Storefront::GOG, {}, c.signedIn, c.owned);
        const Game* game = byStoreId("7");
        EXPECT_EQ(game != nullptr, c.kept);
        EXPECT_EQ(summary.removed, c.kept ? 0 : 1);
        // A kept game counts as updated because its installed flag goes from true to false and its
        // path from the folder to the launch address.
        EXPECT_EQ(summary.updated, c.kept ? 1 : 0);
        if (game) {
            EXPECT_EQ(game->storefrontInstalled, std::optional<bool>(false));
            EXPECT_EQ(game->romPath, "goggalaxy://openGameView/7");
            // Importing again changes nothing more.
            const ImportSummary again = run(Storefront::GOG, {}, c.signedIn, c.owned);
            EXPECT_EQ(again.updated + again.removed, 0);
        }
    }
    // The numbers are in the order imported, updated, removed, skipped as blocked, followed by the
    // messages; so only the third one gives a line here.
    EXPECT_EQ(summaryLines({0, 0, 1, 0, {}}),
              std::vector<std::string>{"Removed 1 storefront game(s) no longer installed or owned"});
}

// For Epic the store id is also stored as epicAppName, and the colon in it is encoded as %3A in
// the launch address. The found cover address leads to no cover request.
TEST_F(Merge, NewEpicGame) {
    const ImportSummary summary = run(Storefront::Epic, {found(Storefront::Epic, "Fortnite:Live", "Fortnite", "",
                                                               "https://epic/cover.jpg")});
    EXPECT_EQ(summary.imported, 1);
    const Game* game = byStoreId("Fortnite:Live");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->epicAppName, "Fortnite:Live");
    EXPECT_EQ(game->romPath, "com.epicgames.launcher://apps/Fortnite%3ALive?action=launch&silent=true");
    EXPECT_TRUE(covers.empty()) << "Epic covers come from the catalog";
}

TEST_F(Merge, ALibraryThatCannotBeSavedCountsNothing) {
    // With query_only set, SQLite refuses every change made through this connection, so the merge
    // reads normally and fails when it writes.
    ASSERT_EQ(sqlite3_exec(library.db, "PRAGMA query_only=ON", nullptr, nullptr, nullptr), SQLITE_OK);
    StoreMerge merge;
    merge.store = Storefront::Steam;
    merge.found["10"] = found(Storefront::Steam, "10", "Counter-Strike");
    ImportSummary summary;
    summary.imported = 3;  // from an earlier store of the same import
    // The covers and the summary start with entries from another store, to show that a failed
    // merge takes back only its own share.
    covers = {{"earlier", "gog:1", ""}};
    StoreLock lock(library.mutex);  // as the import holds it
    EXPECT_FALSE(mergeStoreGames(library, merge, summary, covers));
    EXPECT_EQ(summary.imported, 3);
    EXPECT_EQ(summary.messages, std::vector<std::string>{"Steam: the library could not be saved."});
    EXPECT_EQ(covers, (std::vector<CoverRequest>{{"earlier", "gog:1", ""}}));
    EXPECT_TRUE(merge.known.empty());
    // The list in memory has to match the file: a game that could not be saved must not appear in
    // it either.
    EXPECT_TRUE(library.games.empty());
}

TEST(SummaryLines, CountersThenMessages) {
    EXPECT_TRUE(summaryLines({}).empty());
    // The removed count is 0 and gives no line; the messages come after all the counters.
    EXPECT_EQ(summaryLines({2, 1, 0, 4, {"Epic Games: Epic sign-in expired. Sign in again."}}),
              (std::vector<std::string>{"Imported 2 storefront game(s)", "Updated 1 storefront game(s)",
                                        "Skipped 4 blocked storefront game(s)",
                                        "Epic Games: Epic sign-in expired. Sign in again."}));
}

// The arguments are windows, mac and linux, and the names keep that order whichever are set. With
// none set the result is an empty string, which still counts as an answer.
TEST(PlatformList, NamesInOrder) {
    EXPECT_EQ(platformList(false, true, true), "mac,linux");
    EXPECT_EQ(platformList(true, false, true), "windows,linux");
    EXPECT_EQ(platformList(true, true, true), "windows,mac,linux");
    EXPECT_EQ(platformList(false, false, false), "");
}

// The Steam id with extra text yields no address at all, while the GOG id is encoded: the slashes
// in "1/../x" become %2F, so it stays one path segment. An empty Epic id gives an empty address,
// so callers can test for that.
TEST(LaunchUri, IdsAreCheckedOrEncoded) {
    EXPECT_EQ(launchUri(Storefront::Steam, "440"), "steam://rungameid/440");
    EXPECT_EQ(launchUri(Storefront::Steam, "440 --evil"), "");
    EXPECT_EQ(launchUri(Storefront::GOG, "1207658924"), "goggalaxy://openGameView/1207658924");
    EXPECT_EQ(launchUri(Storefront::GOG, "1/../x"), "goggalaxy://openGameView/1%2F..%2Fx");
    EXPECT_EQ(launchUri(Storefront::Epic, ""), "");
}

}  // namespace
}  // namespace qn::storefronts
