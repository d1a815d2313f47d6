#include "library/ui/visible_games.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "library/ui/test_support/library_fixture.h"
#include "storefronts/library_filter.h"

namespace qn {
namespace {

using nlohmann::json;

class VisibleGames : public test::LibraryFixture {
protected:
    std::vector<std::string> visibleIds() {
        std::vector<std::string> ids;
        for (const Game* game : visibleLibraryGames(store, findFolderCopies(store))) ids.push_back(game->id);
        return ids;
    }
    // Two games folders of one emulator holding the same file.
    void twoCopies(bool prioritize) {
        Emulator e = addEmulator("emu", "Emu");
        e.prioritizeGameFolders = prioritize;
        store.upsertEmulator(e);
        addFolder("f1", "emu", dir.file("one"), 0);
        addFolder("f2", "emu", dir.file("two"), 1);
        addGame("copy2", "Zelda", "EMU", dir.file("two/Zelda.sfc"));
        addGame("copy1", "Zelda", "emu", dir.file("one/Zelda.sfc"));
    }
};

TEST_F(VisibleGames, CopiesOfPrioritizedEmulatorsShowOnce) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    twoCopies(false);
    EXPECT_EQ(visibleIds(), (std::vector<std::string>{"copy2", "copy1"}));

    twoCopies(true);
    struct Case {
        bool firstExists;
        bool secondExists;
        std::string shown;
    };
    const Case cases[] = {{true, true, "copy1"}, {false, true, "copy2"}, {false, false, "copy1"}, {true, false, "copy1"}};
    for (const Case& c : cases) {
        std::remove(dir.file("one/Zelda.sfc").c_str());
        std::remove(dir.file("two/Zelda.sfc").c_str());
        if (c.firstExists) test::writeTestFile(dir.file("one/Zelda.sfc"), "rom");
        if (c.secondExists) test::writeTestFile(dir.file("two/Zelda.sfc"), "rom");
        EXPECT_EQ(visibleIds(), std::vector<std::string>{c.shown}) << c.firstExists << c.secondExists;
    }
}

TEST_F(VisibleGames, MissingEmulatorsAndHiddenStorefronts) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("emu", "Emu");
    addGame("orphan", "Orphan", "deleted-emulator");
    Game& steam = addGame("steam", "Portal", "", "steam://rungameid/400");
    steam.librarySourceID = "steam";
    save(steam);
    Game& arcade = addGame("arcade", "Arcade", "EMU");
    arcade.librarySourceID = "steam";  // storefront filters never apply to emulator games
    save(arcade);
    addGame("pc", "Notepad", "", "/usr/bin/notepad");

    Settings::instance().set("Storefronts.Enabled", json::array({"epic"}));
    EXPECT_EQ(visibleIds(), (std::vector<std::string>{"arcade", "pc"}));
    Settings::instance().set("Storefronts.Enabled", nullptr);
    EXPECT_EQ(visibleIds(), (std::vector<std::string>{"steam", "arcade", "pc"}));
}

TEST_F(VisibleGames, OneFileOfALinkGroupShowsOnce) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("B", "bsnes", "grp");
    addEmulator("A", "Snes9x", "grp", true);
    addEmulator("free", "Free");
    addEmulator("free2", "Free 2");
    addGame("b-zelda", "Zelda", "b", "/roms/Zelda.sfc");
    addGame("a-zelda", "Zelda", "a", "/roms/./Zelda.sfc");
    addGame("b-mario", "Mario", "B", "/roms/Mario.sfc");
    addGame("b-mario2", "Mario", "B", "/roms/Mario.sfc");  // no default member holds it: the first stays
    addGame("free-zelda", "Zelda", "free", "/roms/Zelda.sfc");
    addGame("free2-zelda", "Zelda", "free2", "/roms/Zelda.sfc");
    EXPECT_EQ(visibleIds(), (std::vector<std::string>{"a-zelda", "b-mario", "free-zelda", "free2-zelda"}));
}

TEST(StorefrontLibraryFilter, SettingsDecideWhichStoreGamesShow) {
    struct Case {
        json enabled;
        json onlyInstalled;
        json onlyWindows;
        std::string store;
        std::optional<bool> installed;
        std::optional<std::string> platforms;
        bool shown;
    };
    const json all = nullptr;
    const json none = json::array();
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
    Settings::instance().set("Storefronts.Enabled", json::array());
    EXPECT_FALSE(storefronts::anyEnabled());
    Settings::instance().set("Storefronts.Enabled", nullptr);
    EXPECT_TRUE(storefronts::anyEnabled());
}

}  // namespace
}  // namespace qn
