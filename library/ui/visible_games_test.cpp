/*
 * Checks which games survive the library's base filter and in what order, by comparing lists of
 * game ids. The fixture tests build a small store, hold its lock throughout and run the real
 * folder-copy search in front of the filter. They cover copies across folders, missing emulators
 * with storefront settings, and link groups. The last test needs no store: it feeds single games
 * to the storefront filter under different settings.
 */
#include "library/ui/visible_games.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "library/model/test_support/seed.h"
#include "library/ui/test_support/library_fixture.h"
#include "storefronts/library_filter.h"

namespace qn {
namespace {

using nlohmann::json;

class VisibleGames : public test::LibraryFixture {
protected:
    // Searches for the folder copies anew on each call, so changes to the store between two calls
    // count. The calling test must hold the store lock, which visibleLibraryGames asserts.
    std::vector<std::string> visibleIds() {
        std::vector<std::string> ids;
        for (const Game* game : visibleLibraryGames(store, findFolderCopies(store))) ids.push_back(game->id);
        return ids;
    }
    // Two games folders of one emulator holding the same file.
    void twoCopies(bool prioritize) {
        // The test below calls this twice with the same ids and then expects one id back, so it
        // relies on a repeated add replacing the earlier record.
        addEmulator({.id = "emu", .name = "Emu", .prioritizeGameFolders = prioritize});
        test::seed(store, GameFolder{.id = "f1", .emulatorID = "emu", .folderPath = dir.file("one")});
        // The later sort order puts this folder behind "f1", which makes copy1 the preferred copy.
        test::seed(store, GameFolder{.id = "f2", .emulatorID = "emu", .folderPath = dir.file("two"), .sortOrder = 1});
        // Added before copy1 so that store order and folder priority disagree: a result of copy1
        // can't come from store order. The upper-case "EMU" must still match "emu".
        addGame({.id = "copy2", .title = "Zelda", .romPath = dir.file("two/Zelda.sfc"), .emulatorIDString = "EMU"});
        addGame({.id = "copy1", .title = "Zelda", .romPath = dir.file("one/Zelda.sfc"), .emulatorIDString = "emu"});
    }
};

TEST_F(VisibleGames, CopiesOfPrioritizedEmulatorsShowOnce) {
    StoreLock lock(store.mutex);
    twoCopies(false);
    // Without the option both copies show, in store order.
    EXPECT_EQ(visibleIds(), (std::vector<std::string>{"copy2", "copy1"}));

    twoCopies(true);
    struct Case {
        bool firstExists;
        bool secondExists;
        std::string shown;
    };
    // The higher-priority copy wins whenever its file exists, the other steps in when just that
    // one exists, and with neither file the first is shown rather than no game.
    const Case cases[] = {{true, true, "copy1"}, {false, true, "copy2"}, {false, false, "copy1"}, {true, false, "copy1"}};
    for (const Case& c : cases) {
        // Clears what the previous case wrote; a failed removal of a missing file doesn't matter.
        std::remove(dir.file("one/Zelda.sfc").c_str());
        std::remove(dir.file("two/Zelda.sfc").c_str());
        if (c.firstExists) test::writeTestFile(dir.file("one/Zelda.sfc"), "rom");
        if (c.secondExists) test::writeTestFile(dir.file("two/Zelda.sfc"), "rom");
        EXPECT_EQ(visibleIds(), std::vector<std::string>{c.shown}) << c.firstExists << c.secondExists;
    }
}

TEST_F(VisibleGames, MissingEmulatorsAndHiddenStorefronts) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "emu", .name = "Emu"});
    // Absent from both expected lists below, since no storefront setting can bring back a game
    // without its emulator.
    addGame({.id = "orphan", .title = "Orphan", .emulatorIDString = "deleted-emulator"});
    addGame({.id = "steam", .title = "Portal", .romPath = "steam://rungameid/400", .librarySourceID = "steam"});
    // storefront filters never apply to emulator games
    addGame({.id = "arcade", .title = "Arcade", .emulatorIDString = "EMU", .librarySourceID = "steam"});
    // Has neither an emulator nor a store id, so it stays visible even when just "epic" is
    // enabled.
    addGame({.id = "pc", .title = "Notepad", .romPath = "/usr/bin/notepad"});

    Settings::instance().set("Storefronts.Enabled", json::array({"epic"}));
    EXPECT_EQ(visibleIds(), (std::vector<std::string>{"arcade", "pc"}));
    // A null value means no choice was made, which counts as every storefront enabled, so the
    // Steam game returns to its place in store order.
    Settings::instance().set("Storefronts.Enabled", nullptr);
    EXPECT_EQ(visibleIds(), (std::vector<std::string>{"steam", "arcade", "pc"}));
}

TEST_F(VisibleGames, OneFileOfALinkGroupShowsOnce) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "B", .name = "bsnes", .linkGroupIDString = "grp"});
    // The default is the second member and its game comes second in the store, so it has to take
    // over from a record already holding the file.
    addEmulator({.id = "A", .name = "Snes9x", .linkGroupIDString = "grp", .isLinkGroupDefault = true});
    addEmulator({.id = "free", .name = "Free"});
    addEmulator({.id = "free2", .name = "Free 2"});
    addGame({.id = "b-zelda", .title = "Zelda", .romPath = "/roms/Zelda.sfc", .emulatorIDString = "b"});
    // The "./" makes the path text differ from b-zelda's, so the two match only if the paths are
    // normalized before comparing. b-zelda is then dropped in favour of this one.
    addGame({.id = "a-zelda", .title = "Zelda", .romPath = "/roms/./Zelda.sfc", .emulatorIDString = "a"});
    addGame({.id = "b-mario", .title = "Mario", .romPath = "/roms/Mario.sfc", .emulatorIDString = "B"});
    // no default member holds it: the first stays
    addGame({.id = "b-mario2", .title = "Mario", .romPath = "/roms/Mario.sfc", .emulatorIDString = "B"});
    // Same file as above, but neither free emulator is in a link group, so both records stay.
    addGame({.id = "free-zelda", .title = "Zelda", .romPath = "/roms/Zelda.sfc", .emulatorIDString = "free"});
    addGame({.id = "free2-zelda", .title = "Zelda", .romPath = "/roms/Zelda.sfc", .emulatorIDString = "free2"});
    EXPECT_EQ(visibleIds(), (std::vector<std::string>{"a-zelda", "b-mario", "free-zelda", "free2-zelda"}));
}

TEST(StorefrontLibraryFilter, SettingsDecideWhichStoreGamesShow) {
    struct Case {
        json enabled;
        json onlyInstalled;
        json onlyWindows;
        std::string store;
        std::optional<bool> installed;
        // Unset means unknown, for this field and for platforms. Unknown doesn't hide a game: the
        // restrictions act on installed being false or on a platform list without Windows.
        std::optional<std::string> platforms;
        bool shown;
    };
    const json all = nullptr;
    // Means no storefront in whichever column it stands: as enabled it hides the store games, as
    // onlyInstalled or onlyWindows it restricts none.
    const json none = json::array();
    // The order is enabled, onlyInstalled, onlyWindows, store, installed, platforms, shown. For
    // "gog" limited to Windows, " mac , windows " passes despite the spaces and "mac,linux"
    // doesn't, yet an installed game shows even with "mac" alone.
    const Case cases[] = {
        {all, none, none, "steam", false, std::nullopt, true},
        {none, none, none, "steam", true, std::nullopt, false},
        {json::array({"steam", 5, nullptr}), none, none, "epic", true, std::nullopt, false},
        {json("steam"), none, none, "epic", true, std::nullopt, true},  // not an array: all enabled
        {all, json::array({"steam"}), none, "steam", false, std::nullopt, false},
        {all, json::array({"steam"}), none, "steam", std::nullopt, std::nullopt, true},
        {all, none, json::array({"gog"}), "gog", false, std::string(" mac , windows "), true},
        {all, none, json::array({"gog"}), "gog", false, std::string("mac,linux"), false},
        {all, none, json::array({"gog"}), "gog", false, std::nullopt, true},
        {all, none, json::array({"gog"}), "gog", true, std::string("mac"), true},
        {none, none, none, "Steam", false, std::nullopt, true},  // not a storefront key: no store game
    };
    for (const Case& c : cases) {
        // All three settings are written for each case, so none depends on the one before it.
        Settings::instance().set("Storefronts.Enabled", c.enabled);
        Settings::instance().set("Storefronts.OnlyInstalled", c.onlyInstalled);
        Settings::instance().set("Storefronts.OnlyWindows", c.onlyWindows);
        Game game;
        game.librarySourceID = c.store;
        game.storefrontInstalled = c.installed;
        game.storefrontPlatforms = c.platforms;
        EXPECT_EQ(storefronts::isShownInLibrary(game), c.shown)
            << c.enabled.dump() << " " << c.store << " " << c.platforms.value_or("-");
    }
    // An empty array and null are opposites here: the first enables no storefront, the second all
    // of them.
    Settings::instance().set("Storefronts.Enabled", json::array());
    EXPECT_FALSE(storefronts::anyEnabled());
    Settings::instance().set("Storefronts.Enabled", nullptr);
    EXPECT_TRUE(storefronts::anyEnabled());
}

}  // namespace
}  // namespace qn
