#include "library/ui/library_view.h"

#include <gtest/gtest.h>

#include "library/ui/collections.h"
#include "library/ui/library_fixture.h"

namespace qn {
namespace {

class LibraryView : public test::LibraryFixture {
protected:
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
    void played(const std::string& id, double when) {
        Game game = *store.findGame(id);
        game.lastPlayed = when;
        save(game);
    }
};

TEST_F(LibraryView, SectionsAndTheirTitles) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("snes", "Snes9x", "grp", true);
    addEmulator("BSNES", "bsnes", "grp");
    addEmulator("gba", "mGBA");
    addGame("z", "Zelda", "SNES");
    addGame("m", "Mario", "bsnes");
    addGame("p", "Pokemon", "gba");
    addGame("pc", "Doom", "");
    Game& steam = addGame("st", "Portal", "", "storefront/steam/400");
    steam.librarySourceID = "steam";
    save(steam);
    collections::upsert({"col", "Picked", {"P", "gone", "z"}, {}});
    collections::upsert({"src", "All PC", {}, {"pcGames"}});

    struct Case {
        Section section;
        std::string key;
        std::vector<std::string> tiles;
        std::string title;
    };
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
    addGame("pc2", "Abe", "");
    EXPECT_EQ(show(Section::Collection, "src"), (std::vector<std::string>{"pc2", "pc", "st"}));
}

TEST_F(LibraryView, SearchWordsMatchAnywhere) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("gba", "mGBA");
    Game& poke = addGame("poke", "Pokémon Emerald", "gba", "/roms/pkmn-em.gba");
    poke.platformHint = "Game Boy Advance";
    save(poke);
    addGame("mario", "Mario Kart", "gba", "/roms/Super Circuit.gba");
    addGame("doom", "Doom", "", "/usr/games/doom");
    Game& renamed = addGame("ren", "File Title", "gba");
    renamed.libraryDisplayName = "Golden Sun";
    save(renamed);

    struct Case {
        std::string search;
        std::vector<std::string> tiles;
    };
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
    std::lock_guard<StoreMutex> lock(store.mutex);
    for (int i = 0; i < 30; ++i) {
        addGame("g" + std::to_string(i), "Game " + std::to_string(i));
        played("g" + std::to_string(i), 1000.0 + i);
    }
    addGame("never", "Never Played");
    std::vector<std::string> expected;
    for (int i = 29; i >= 10; --i) expected.push_back("g" + std::to_string(i));
    EXPECT_EQ(show(Section::Recent), expected);

    profiles::setRecentLimit(3);
    EXPECT_EQ(show(Section::Recent), (std::vector<std::string>{"g29", "g28", "g27"}));
    // The search looks only among those.
    EXPECT_EQ(show(Section::Recent, "", "game 5"), std::vector<std::string>{});
}

TEST_F(LibraryView, TilesCarryWhatTheGridShows) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    Emulator& a = addEmulator("A", "Snes9x", "grp", true);
    a.coverAspectRatioRaw = "4:3";
    store.upsertEmulator(a);
    Emulator& b = addEmulator("b", "bsnes", "grp");
    b.coverAspectRatioRaw = "1:1";
    store.upsertEmulator(b);
    addFolder("f1", "b", "/one", 0);
    addFolder("f2", "b", "/two", 1);
    Game& g = addGame("g", "Game", "B", "/one/Game.sfc");
    g.coverImageURLString = "https://covers/x.png";
    g.rommRomID = 7;
    g.rommStatus = "in_romm";
    g.rommImported = true;  // its file does not exist
    save(g);
    addGame("copy", "Game", "b", "/two/Game.sfc");
    Game& server = addGame("srv", "Server", "b", "/ROMM/7/file.sfc");
    server.rommRomID = 8;
    server.rommStatus = "in_romm";
    save(server);
    Game& gog = addGame("gog", "Witcher", "", "storefront/gog/1");
    gog.librarySourceID = "gog";
    gog.storefrontInstalled = false;
    save(gog);
    Game& steam = addGame("steam", "Portal", "", "storefront/steam/400");
    steam.librarySourceID = "steam";  // installed state never set: not marked
    save(steam);

    show(Section::All);
    std::map<std::string, LibraryTile> tiles;
    for (const LibraryTile& tile : libraryState().tiles) tiles[tile.id] = tile;
    ASSERT_EQ(tiles.size(), 5u);
    EXPECT_EQ(tiles["g"].coverUrl, "https://covers/x.png");
    EXPECT_FLOAT_EQ(tiles["g"].coverAspect, 4.0f / 3.0f);  // the group default's shape
    EXPECT_EQ(tiles["g"].emulatorKey, "a");
    EXPECT_TRUE(tiles["g"].notOnThisPc);
    EXPECT_TRUE(tiles["srv"].notOnThisPc);
    EXPECT_TRUE(tiles["gog"].notInstalled);
    EXPECT_EQ(tiles["gog"].storeName, "GOG");
    EXPECT_FLOAT_EQ(tiles["gog"].coverAspect, 2.0f / 3.0f);
    EXPECT_FALSE(tiles["steam"].notInstalled);
    EXPECT_FALSE(tiles["steam"].notOnThisPc);
    EXPECT_EQ(tiles["steam"].emulatorKey, "");
    EXPECT_FLOAT_EQ(coverAspectOf(store, *store.findGame("copy")), 4.0f / 3.0f);

    libraryState().severalFoldersOnly = true;
    EXPECT_EQ(show(Section::All), (std::vector<std::string>{"g", "copy"}));
}

TEST_F(LibraryView, RebuildsOnlyWhenSomethingChanged) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addGame("a", "Alpha");
    LibraryState& state = libraryState();
    const double t = 5000.0;
    EXPECT_TRUE(refreshLibraryTiles(store, t));
    EXPECT_EQ(state.tiles.size(), 1u);
    EXPECT_FALSE(refreshLibraryTiles(store, t + 1.0));

    addGame("b", "Beta");  // the store's change counter moves
    EXPECT_TRUE(refreshLibraryTiles(store, t + 1.0));
    EXPECT_EQ(state.tiles.size(), 2u);
    EXPECT_FALSE(refreshLibraryTiles(store, t + 1.5));

    state.searchText = "beta";  // another signature
    EXPECT_TRUE(refreshLibraryTiles(store, t + 1.5));
    EXPECT_EQ(state.tiles.size(), 1u);
    state.tilesSignature.clear();  // anyone may ask for a rebuild
    EXPECT_TRUE(refreshLibraryTiles(store, t + 1.6));
    profiles::setRecentLimit(5);  // part of the signature too
    EXPECT_TRUE(refreshLibraryTiles(store, t + 1.7));
    EXPECT_FALSE(refreshLibraryTiles(store, t + 3.7));
    EXPECT_TRUE(refreshLibraryTiles(store, t + 3.8));  // more than 2 seconds old
}

}  // namespace
}  // namespace qn
