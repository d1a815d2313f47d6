/*
 * Checks the library tiles and section titles against hand-written lists, then against full builds
 * after random edits. Both fixtures work on one shared libraryState(): a test sets the section,
 * key, search text or filter there, asks for a build, and reads the tiles back. LibraryView mostly
 * calls rebuildLibraryRows directly, while ChangingLibrary goes through refreshLibraryTiles and
 * compares its result with freshTiles. Test bodies take the store lock first and keep it, because
 * the helpers and the functions under test need it held.
 */
#include "library/ui/library_view.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/paths.h"
#include "library/logic/collections.h"
#include "library/model/test_support/seed.h"
#include "library/ui/test_support/library_fixture.h"
#include "storefronts/library_filter.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

class LibraryView : public test::LibraryFixture {
protected:
    // Builds unconditionally, so neither the change counter nor the age of the tiles matters here.
    // It leaves severalFoldersOnly as it was: a test that turns the filter on keeps it for its
    // later calls.
    std::vector<std::string> show(Section section, const std::string& key = "", const std::string& search = "") {
        LibraryState& state = libraryState();
        state.section = section;
        state.sectionKey = key;
        state.searchText = search;
        rebuildLibraryRows(store);
        std::vector<std::string> ids;
        for (const LibraryTile& tile : state.tiles) ids.push_back(tile.id);
        return ids;
    }
    // The id must exist, since the result of findGame is dereferenced unchecked. The time is set
    // on a copy and reaches the store through save.
    void played(const std::string& id, double when) {
        Game game = *store.findGame(id);
        game.lastPlayed = when;
        save(game);
    }
};

TEST_F(LibraryView, SectionsAndTheirTitles) {
    StoreLock lock(store.mutex);
    // Emulator ids and the ids stored on games differ in letter case on purpose: "SNES" must find
    // "snes", and "bsnes" must find "BSNES".
    addEmulator({.id = "snes", .name = "Snes9x", .linkGroupIDString = "grp", .isLinkGroupDefault = true});
    addEmulator({.id = "BSNES", .name = "bsnes", .linkGroupIDString = "grp"});
    addEmulator({.id = "gba", .name = "mGBA"});
    addGame({.id = "z", .title = "Zelda", .emulatorIDString = "SNES"});
    addGame({.id = "m", .title = "Mario", .emulatorIDString = "bsnes"});
    addGame({.id = "p", .title = "Pokemon", .emulatorIDString = "gba"});
    addGame({.id = "pc", .title = "Doom"});
    addGame({.id = "st", .title = "Portal", .romPath = "storefront/steam/400", .librarySourceID = "steam"});
    // The third member lists picked game ids and the fourth lists sources. "P" stands for game
    // "p", and "gone" names no game.
    collections::upsert({"col", "Picked", {"P", "gone", "z"}, {}});
    collections::upsert({"src", "All PC", {}, {"pcGames"}});

    struct Case {
        Section section;
        std::string key;
        std::vector<std::string> tiles;
        std::string title;
    };
    // Emulator and collection keys match in any letter case ("GBA", "COL"), but group keys match
    // exactly, so "GRP" gives no tiles and an empty title. Recent is empty because no game has
    // been played. Lists other than the picked one come in title order: Doom, Mario, Pokemon,
    // Portal, Zelda.
    const Case cases[] = {
        {Section::All, "", {"pc", "m", "p", "st", "z"}, "All"},
        {Section::PcGames, "", {"pc", "st"}, "PC Games"},
        {Section::Emulator, "GBA", {"p"}, "mGBA"},
        {Section::Group, "grp", {"m", "z"}, "Super Nintendo"},
        {Section::Group, "GRP", {}, ""},
        {Section::Collection, "COL", {"p", "z"}, "Picked"},  // picked order, stale id skipped
        {Section::Collection, "src", {"pc", "st"}, "All PC"},
        {Section::Collection, "missing", {}, ""},
        {Section::Recent, "", {}, "Recent"},
        {Section::CoverArt, "", {"pc", "m", "p", "st", "z"}, ""},
        {Section::Discover, "", {}, "Discover"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(show(c.section, c.key), c.tiles) << static_cast<int>(c.section) << " " << c.key;
        EXPECT_EQ(libraryState().sectionTitle, c.title) << static_cast<int>(c.section) << " " << c.key;
    }
    // A game added later joins a source collection at its place in title order.
    addGame({.id = "pc2", .title = "Abe"});
    // "Abe" sorts before "Doom", so pc2 comes first although it was added last.
    EXPECT_EQ(show(Section::Collection, "src"), (std::vector<std::string>{"pc2", "pc", "st"}));
}

// A game matches when every word of the search is found somewhere in its texts, and the words may
// come from different texts. For "title sun", the stored title "File Title" gives the first word
// and the display name "Golden Sun" the second.
TEST_F(LibraryView, SearchWordsMatchAnywhere) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "gba", .name = "mGBA"});
    addGame({.id = "poke", .title = "Pokémon Emerald", .romPath = "/roms/pkmn-em.gba", .emulatorIDString = "gba",
             .platformHint = "Game Boy Advance"});
    addGame({.id = "mario", .title = "Mario Kart", .romPath = "/roms/Super Circuit.gba", .emulatorIDString = "gba"});
    addGame({.id = "doom", .title = "Doom", .romPath = "/usr/games/doom"});
    // The display name decides the order: this game sorts as "Golden Sun", between Doom and Mario
    // Kart, and not under F.
    addGame({.id = "ren", .title = "File Title", .libraryDisplayName = "Golden Sun", .emulatorIDString = "gba"});

    struct Case {
        std::string search;
        std::vector<std::string> tiles;
    };
    // Blank text counts as no search and shows all four games. "mario zelda" shows none, as one
    // matching word is not enough.
    const Case cases[] = {
        {"emerald pokemon", {"poke"}},  // any order, accents folded
        {"POKÉ", {"poke"}},
        {"advance", {"poke"}},          // platform hint
        {"mgba", {"ren", "mario", "poke"}},  // emulator name
        {"pc", {"doom"}},
        {"circuit", {"mario"}},         // file name
        {"title sun", {"ren"}},         // stored title and display title
        {"  \t ", {"doom", "ren", "mario", "poke"}},
        {"mario zelda", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(show(Section::All, "", c.search), c.tiles) << c.search;
}

TEST_F(LibraryView, RecentShowsTheNewestPlayedUpToTheLimit) {
    StoreLock lock(store.mutex);
    // Later games get later times, from 1000 for g0 to 1029 for g29, so the newest is the one with
    // the highest number.
    for (int i = 0; i < 30; ++i) {
        addGame({.id = "g" + std::to_string(i), .title = "Game " + std::to_string(i)});
        played("g" + std::to_string(i), 1000.0 + i);
    }
    addGame({.id = "never", .title = "Never Played"});
    std::vector<std::string> expected;
    // From 29 down to 10 is 20 ids, the limit in force before setRecentLimit is called. The
    // unplayed game must not appear, not even to fill up the list.
    for (int i = 29; i >= 10; --i) expected.push_back("g" + std::to_string(i));
    EXPECT_EQ(show(Section::Recent), expected);

    profiles::setRecentLimit(3);
    EXPECT_EQ(show(Section::Recent), (std::vector<std::string>{"g29", "g28", "g27"}));
    // The search looks only among those.
    EXPECT_EQ(show(Section::Recent, "", "game 5"), std::vector<std::string>{});
}

TEST_F(LibraryView, TilesCarryWhatTheGridShows) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "A", .name = "Snes9x", .coverAspectRatioRaw = "4:3", .linkGroupIDString = "grp",
                 .isLinkGroupDefault = true});
    addEmulator({.id = "b", .name = "bsnes", .coverAspectRatioRaw = "1:1", .linkGroupIDString = "grp"});
    // Both folders belong to emulator b, and games "g" and "copy" have the same file name, one in
    // each. That pair is what the folder filter at the end of the test must find.
    test::seed(store, GameFolder{.id = "f1", .emulatorID = "b", .folderPath = "/one"});
    test::seed(store, GameFolder{.id = "f2", .emulatorID = "b", .folderPath = "/two", .sortOrder = 1});
    // its file does not exist
    addGame({.id = "g", .title = "Game", .romPath = "/one/Game.sfc", .emulatorIDString = "B",
             .coverImageURLString = "https://covers/x.png", .rommStatus = "in_romm", .rommRomID = 7,
             .rommImported = true});
    addGame({.id = "copy", .title = "Game", .romPath = "/two/Game.sfc", .emulatorIDString = "b"});
    addGame({.id = "srv", .title = "Server", .romPath = "/ROMM/7/file.sfc", .emulatorIDString = "b",
             .rommStatus = "in_romm", .rommRomID = 8});
    addGame({.id = "gog", .title = "Witcher", .romPath = "storefront/gog/1", .librarySourceID = "gog",
             .storefrontInstalled = false});
    // installed state never set: not marked
    addGame({.id = "steam", .title = "Portal", .romPath = "storefront/steam/400", .librarySourceID = "steam"});

    show(Section::All);
    std::map<std::string, LibraryTile> tiles;
    for (const LibraryTile& tile : libraryState().tiles) tiles[tile.id] = tile;
    // Asserted before the lookups, because operator[] on the map would add an empty tile for an
    // absent id.
    ASSERT_EQ(tiles.size(), 5u);
    EXPECT_EQ(tiles["g"].coverUrl, "https://covers/x.png");
    EXPECT_FLOAT_EQ(tiles["g"].coverAspect, 4.0f / 3.0f);  // the group default's shape
    // The game names emulator "B", but the tile carries the key of the link group's default, "A",
    // in lower case.
    EXPECT_EQ(tiles["g"].emulatorKey, "a");
    EXPECT_TRUE(tiles["g"].notOnThisPc);
    EXPECT_TRUE(tiles["srv"].notOnThisPc);
    EXPECT_TRUE(tiles["gog"].notInstalled);
    EXPECT_EQ(tiles["gog"].storeName, "GOG");
    // A store game with no emulator gets the 2:3 shape here.
    EXPECT_FLOAT_EQ(tiles["gog"].coverAspect, 2.0f / 3.0f);
    EXPECT_FALSE(tiles["steam"].notInstalled);
    EXPECT_FALSE(tiles["steam"].notOnThisPc);
    EXPECT_EQ(tiles["steam"].emulatorKey, "");
    EXPECT_FLOAT_EQ(coverAspectOf(store, *store.findGame("copy")), 4.0f / 3.0f);

    // Set on the state directly, since show does not touch it. The three games without a copy in
    // another folder drop out.
    libraryState().severalFoldersOnly = true;
    EXPECT_EQ(show(Section::All), (std::vector<std::string>{"g", "copy"}));
}

TEST_F(LibraryView, RebuildsOnlyWhenSomethingChanged) {
    StoreLock lock(store.mutex);
    addGame({.id = "a", .title = "Alpha"});
    LibraryState& state = libraryState();
    // Time is passed in as a number, so the test ages the tiles without waiting.
    const double t = 5000.0;
    EXPECT_TRUE(refreshLibraryTiles(store, t));
    EXPECT_EQ(state.tiles.size(), 1u);
    EXPECT_FALSE(refreshLibraryTiles(store, t + 1.0));

    addGame({.id = "b", .title = "Beta"});  // the store's change counter moves
    EXPECT_TRUE(refreshLibraryTiles(store, t + 1.0));
    EXPECT_EQ(state.tiles.size(), 2u);
    EXPECT_FALSE(refreshLibraryTiles(store, t + 1.5));

    state.searchText = "beta";  // another signature
    EXPECT_TRUE(refreshLibraryTiles(store, t + 1.5));
    EXPECT_EQ(state.tiles.size(), 1u);
    // An empty signature does not match the current one, so the next refresh builds although
    // nothing else has changed.
    state.tilesSignature.clear();  // anyone may ask for a rebuild
    EXPECT_TRUE(refreshLibraryTiles(store, t + 1.6));
    profiles::setRecentLimit(5);  // part of the signature too
    EXPECT_TRUE(refreshLibraryTiles(store, t + 1.7));
    // The last build was at t + 1.7. An age of 2.0 seconds is still accepted, while the 2.1
    // seconds of the next line are not.
    EXPECT_FALSE(refreshLibraryTiles(store, t + 3.7));
    EXPECT_TRUE(refreshLibraryTiles(store, t + 3.8));  // more than 2 seconds old
}

// The tiles a build from nothing gives for the section shown, the live state left as it was.
std::vector<LibraryTile> freshTiles(Store& store) {
    LibraryState& live = libraryState();
    // The whole state is moved aside, with its build time and signature, so this build can reuse
    // nothing from earlier ones and the caller's later refreshes do not notice it. A moved-from
    // state has unspecified contents, hence the assignment of a new one before use.
    LibraryState kept = std::move(live);
    live = LibraryState{};
    live.section = kept.section;
    live.sectionKey = kept.sectionKey;
    live.searchText = kept.searchText;
    live.severalFoldersOnly = kept.severalFoldersOnly;
    rebuildLibraryRows(store);
    // Must come before the restore, which overwrites live and the new tiles with it.
    std::vector<LibraryTile> tiles = std::move(live.tiles);
    live = std::move(kept);
    return tiles;
}

// Text for failure messages only. Tiles that differ in another field, such as the cover shape,
// print the same here although the comparison fails.
std::string describe(const std::vector<LibraryTile>& tiles) {
    std::string text;
    for (const LibraryTile& t : tiles) text += t.id + "(" + t.title + "," + t.coverUrl + ") ";
    return text;
}

// A library of random games, with copies that hide each other, a link group, collections of both
// kinds, Recent, and edits of one game at a time.
class ChangingLibrary : public LibraryView {
protected:
    // The fixed seed makes a failure repeatable. GoogleTest creates a new fixture object per test,
    // so a test's sequence does not depend on which tests ran before it.
    std::mt19937 random{20240611};
    // Only counts up, so the id of a deleted game is not given out again.
    int nextId = 0;

    void fill() QN_REQUIRES(store.mutex) {
        // Two games folders of a prioritising emulator (copies hide each other), a link group (one
        // file shown once), a plain emulator, PC and store games, and games of an emulator that is gone.
        addEmulator({.id = "E0", .name = "Copies", .prioritizeGameFolders = true});
        test::seed(store, GameFolder{.id = "f0", .emulatorID = "E0", .folderPath = dir.file("one")});
        test::seed(store, GameFolder{.id = "f1", .emulatorID = "E0", .folderPath = dir.file("two"), .sortOrder = 1});
        addEmulator({.id = "e1", .name = "Plain"});
        addEmulator({.id = "L1", .name = "Linked A", .linkGroupIDString = "grp", .isLinkGroupDefault = true});
        addEmulator({.id = "l2", .name = "Linked B", .linkGroupIDString = "grp"});
        createDirectories(dir.file("one"));
        createDirectories(dir.file("two"));
        // Only these two files exist. Paths in "one", and Kirby or Other in "two", name files that
        // are not there.
        for (const char* name : {"Mario.sfc", "Zelda.sfc"}) test::writeTestFile(dir.file(std::string("two/") + name), "");
        // Picked: every third game, last first, some ids in other letter case, one that never was.
        collections::Collection picked{"col", "Picked", {"gone"}, {}};
        // Gives g90, G87, g84 and so on down to g0, with a capital for odd numbers. The fill below
        // makes only g0 to g59, so the higher ids match nothing until edits add those games.
        for (int i = 90; i >= 0; i -= 3) picked.gameIds.push_back((i % 2 ? "G" : "g") + std::to_string(i));
        collections::upsert(picked);
        collections::upsert({"src", "Sourced", {}, {"pcGames", "emulator:E1", "storefront:steam"}});
        storefronts::setOnlyInstalled(Storefront::Steam, true);
        profiles::setRecentLimit(5);
        for (int i = 0; i < 60; ++i) addRandomGame();
    }

    // Items must not be empty, or size - 1 would wrap around. The result refers into items, so it
    // must be used while they live.
    template <class Items>
    const auto& pick(const Items& items) {
        return items[std::uniform_int_distribution<size_t>(0, std::size(items) - 1)(random)];
    }
    // Seven words and six different endings give 42 titles, so 60 games are bound to share some
    // and the order has ties to settle.
    std::string title() {
        static const char* const words[] = {"Mario", "Zelda", "Metroid", "Kirby", "Pok\u00E9mon", "Star Fox", "F-Zero"};
        static const char* const numbers[] = {"", "", " 2", " 3", " 10", " II", " IV"};
        return std::string(pick(words)) + pick(numbers);
    }
    // Only 12 different paths exist, so many games point to the same file. The folder list is not
    // static because dir belongs to the fixture object.
    std::string somePath() {
        const std::string folders[] = {dir.file("one"), dir.file("two"), "/elsewhere"};
        static const char* const files[] = {"Mario.sfc", "Zelda.sfc", "Kirby.sfc", "Other.sfc"};
        return pick(folders) + "/" + pick(files);
    }
    // "E0" and "e0" mean the same emulator, "gone" has no emulator in the store, and the empty id
    // makes a game without one.
    const char* someEmulator() {
        static const char* const emulators[] = {"", "E0", "e0", "e1", "L1", "l2", "gone"};
        return pick(emulators);
    }

    void addRandomGame() QN_REQUIRES(store.mutex) {
        Game g;
        g.id = "g" + std::to_string(nextId++);
        g.title = title();
        g.emulatorIDString = someEmulator();
        g.romPath = somePath();
        g.sortOrder = static_cast<int>(random() % 5);
        // Only a game without an emulator can become a Steam game, and about half of those do.
        if (g.emulatorIDString.empty() && random() % 2) {
            g.librarySourceID = "steam";
            g.storefrontInstalled = random() % 2 == 0;
        }
        save(g);
    }

    // One random change to one game; some change where a game lies or whose it is.
    void edit() QN_REQUIRES(store.mutex) {
        const int kind = static_cast<int>(random() % 12);
        // Testing for an empty store here also keeps the modulo on the next line from dividing by
        // zero.
        if (kind == 0 || store.games.empty()) return addRandomGame();
        // A copy, so the store still holds the old values when save receives the new ones.
        Game game = store.games[random() % store.games.size()];
        switch (kind) {
        // Returns instead of breaking, as the save at the end would put the deleted game back.
        case 1: store.deleteGame(game.id); return;
        case 2: game.libraryDisplayName = random() % 3 ? title() : ""; break;
        case 3: game.title = title(); break;
        case 4: game.coverImageURLString = "https://covers/" + std::to_string(random() % 50); break;
        case 5:
            if (random() % 4) {
                game.lastPlayed = 1000.0 + static_cast<double>(random() % 6);  // ties on purpose
            } else {
                game.lastPlayed.reset();
            }
            break;
        case 6: game.romPath = somePath(); break;
        case 7: game.emulatorIDString = someEmulator(); break;
        // An unset state counts as not installed, so the first flip sets it to true.
        case 8: game.storefrontInstalled = !game.storefrontInstalled.value_or(false); break;
        case 9: game.sortOrder = static_cast<int>(random() % 5); break;
        case 10: {  // changed where it is stored, then handed back
            // Here the store's own object changes before save is called, so the old title and time
            // can no longer be read from it. The return matters: game is still the older copy, and
            // saving it would undo the change.
            Game* stored = store.findGame(game.id);
            stored->title = title();
            stored->lastPlayed = 1002.0;
            save(*stored);
            return;
        }
        // "Mario Land" contains the searched word, so this edit can move a game into or out of the
        // "mario" view without touching its title.
        default: game.platformHint = random() % 2 ? "Mario Land" : ""; break;
        }
        save(game);
    }

    void expectFresh(const std::string& what) QN_REQUIRES(store.mutex) {
        const std::vector<LibraryTile> fresh = freshTiles(store);
        // A failed ASSERT leaves only this helper, so the calling loop goes on with its next step.
        ASSERT_TRUE(libraryState().tiles == fresh) << what << "\n  live:  " << describe(libraryState().tiles)
                                                   << "\n  fresh: " << describe(fresh);
    }

    struct View {
        Section section;
        std::string key;
        std::string search;
        bool severalFolders;
    };
    static std::vector<View> views() {
        return {
            {Section::All, "", "", false},           {Section::All, "", "mario", false},
            {Section::All, "", "", true},            {Section::PcGames, "", "", false},
            {Section::Emulator, "E1", "", false},    {Section::Group, "grp", "", false},
            {Section::Collection, "col", "", false}, {Section::Collection, "src", "", false},
            {Section::Recent, "", "", false},        {Section::Recent, "", "zelda", false},
        };
    }
    // Only sets the state and builds nothing, so that refreshLibraryTiles has to notice the change
    // itself. It hides the base class's show.
    void show(const View& v) {
        LibraryState& state = libraryState();
        state.section = v.section;
        state.sectionKey = v.key;
        state.searchText = v.search;
        state.severalFoldersOnly = v.severalFolders;
    }
};

// Games changed one or two at a time update the tiles in place; whatever the edits, the tiles are
// those a build from nothing gives.
TEST_F(ChangingLibrary, TilesFollowChangedGamesAsAFreshBuildWould) {
    StoreLock lock(store.mutex);
    fill();
    LibraryState& state = libraryState();
    int inPlace = 0;
    int edits = 0;
    int number = 0;
    for (const View& v : views()) {
        show(v);
        // Each view starts thousands of seconds after the one before. Its 40 steps of 0.01 then
        // add up to 0.4 seconds, so age alone never causes a build within a view.
        double now = 10000.0 * ++number;
        ASSERT_TRUE(refreshLibraryTiles(store, now));
        for (int step = 0; step < 40; ++step) {
            edit();
            if (step % 5 == 0) edit();  // two games at once
            const double builtAt = state.tilesBuiltAt;
            now += 0.01;
            refreshLibraryTiles(store, now);
            // An unchanged build time means the refresh did not build from nothing.
            if (state.tilesBuiltAt == builtAt) ++inPlace;
            ++edits;
            expectFresh("section " + std::to_string(static_cast<int>(v.section)) + " " + v.key + " \"" + v.search +
                        "\" step " + std::to_string(step));
        }
    }
    // Most edits touch no shared placement: those were done in place, not by building anew.
    EXPECT_GT(inPlace, edits / 2);
}

// Typing into Search and taking keys back, now and then with a game changed between two keys: the
// tiles are those a build from nothing gives, and a key builds nothing anew while the library stayed
// as the tiles were last built from (a changed game makes the next key build them anew).
TEST_F(ChangingLibrary, TypedSearchesShowWhatAFreshBuildWould) {
    StoreLock lock(store.mutex);
    // The keys below add letters, take them back, jump to another word and repeat the same text,
    // so the matches must both narrow and widen again.
    fill();
    const std::vector<std::string> typed = {"", "m", "ma", "mar", "mar ", "mar 2", "mar ", "ma", "z", "", "", "k",
                                            "ki", "ki", "pokemon", "pok", "", "f-", "f-zero 10", "x", ""};
    LibraryState& state = libraryState();
    int number = 0;
    // Taken by value because the search is cleared: every view starts with an empty search and
    // gets its text from the typed keys.
    for (View v : views()) {
        v.search.clear();
        show(v);
        double now = 10000.0 * ++number;
        ASSERT_TRUE(refreshLibraryTiles(store, now));
        // Stays true when an edit is taken up in place, and is cleared only when the build time
        // moves. Until then a key is allowed to build anew.
        bool changedSinceBuilt = false;
        for (size_t key = 0; key < typed.size(); ++key) {
            if (random() % 4 == 0) {
                edit();
                changedSinceBuilt = true;
            }
            state.searchText = typed[key];
            const double builtAt = state.tilesBuiltAt;
            now += 0.01;
            refreshLibraryTiles(store, now);
            if (!changedSinceBuilt) {
                EXPECT_EQ(state.tilesBuiltAt, builtAt) << "a key alone was built anew: '" << typed[key] << "'";
            }
            if (state.tilesBuiltAt != builtAt) changedSinceBuilt = false;
            expectFresh("section " + std::to_string(static_cast<int>(v.section)) + " " + v.key + " several " +
                        std::to_string(v.severalFolders) + " key '" + typed[key] + "'");
            refreshLibraryTiles(store, now);  // a frame without a key
        }
    }
}

}  // namespace
}  // namespace qn
