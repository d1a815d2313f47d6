#include "emulators/blocked_games.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/ids.h"
#include "foundation/settings.h"

namespace qn {
namespace {

using nlohmann::json;

constexpr const char* kSetting = "Library.BlockedGames";

class BlockedGames : public ::testing::Test {
protected:
    void SetUp() override { Settings::instance().set(kSetting, nullptr); }
};

TEST(GamePathKey, FormsOfEachSource) {
    struct Case {
        std::string path;
        std::string key;
    };
    const Case cases[] = {
        // File paths: normalised but case-sensitive, as the file system is.
        {"  /Roms/SNES/Game (USA).sfc \t", "/Roms/SNES/Game (USA).sfc"},
        {"/roms//snes/./x/../game.sfc/", "/roms/snes/game.sfc"},
        {"/roms/snes/Game.sfc", "/roms/snes/Game.sfc"},
        // URLs are only trimmed and lower-cased, never normalised as paths.
        {" Steam://RunGameId/220 ", "steam://rungameid/220"},
        {"https://Host//A/./b", "https://host//a/./b"},
        // Virtual paths.
        {"storefront/epic/AbcDef", "storefront/epic/abcdef"},
        {"romm/42", "romm/42"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(gamePathKey(c.path), c.key) << c.path;
}

TEST(GamePathKey, VirtualPaths) {
    EXPECT_EQ(storefrontGamePath(Storefront::Epic, "AbcDef"), "storefront/epic/AbcDef");
    EXPECT_EQ(storefrontGamePath(Storefront::Steam, "220"), "storefront/steam/220");
    EXPECT_EQ(storefrontGamePath(Storefront::GOG, " 1 "), "storefront/gog/ 1 ");
    EXPECT_EQ(rommGamePath(42), "romm/42");
    EXPECT_EQ(rommGamePath(-7), "romm/-7");
    EXPECT_EQ(gamePathKey(storefrontGamePath(Storefront::Epic, "AbcDef")), "storefront/epic/abcdef");
}

TEST_F(BlockedGames, BlockingAgainMovesTheEntryToTheEnd) {
    const double before = nowSeconds();
    blockGame("/roms/a.sfc", "A", "Snes9x", "");
    blockGame("/roms/b.sfc", "B", "", "");
    blockGame("/roms/./a.sfc", "A again", "bsnes", "");

    const std::vector<BlockedGame> games = loadBlockedGames();
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].key, "/roms/b.sfc");
    EXPECT_EQ(games[1].key, "/roms/a.sfc");
    EXPECT_EQ(games[1].path, "/roms/./a.sfc");
    EXPECT_EQ(games[1].title, "A again");
    EXPECT_EQ(games[1].sourceName, "bsnes");
    EXPECT_GE(games[1].removedAt, before);
    EXPECT_EQ(blockedGameKeys(), (std::set<std::string>{"/roms/a.sfc", "/roms/b.sfc"}));

    // Exactly five members per element, removedAt a floating-point number.
    const json stored = Settings::instance().get(kSetting);
    ASSERT_TRUE(stored.is_array());
    EXPECT_EQ(stored[0].size(), 5u);
    EXPECT_TRUE(stored[0]["removedAt"].is_number_float());
}

TEST_F(BlockedGames, KeySourceDecidesTheKey) {
    blockGame("/home/u/.steam/game.exe", "Portal", "Steam", storefrontGamePath(Storefront::Steam, "400"));
    const std::vector<BlockedGame> games = loadBlockedGames();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].key, "storefront/steam/400");
    EXPECT_EQ(games[0].path, "/home/u/.steam/game.exe");
}

TEST_F(BlockedGames, AllowAgain) {
    // A hand-edited file may hold one key twice: both go.
    Settings::instance().set(kSetting, json::array({
                                           {{"key", "k"}, {"path", "p1"}},
                                           {{"key", "other"}},
                                           {{"key", "k"}, {"path", "p2"}},
                                       }));
    unblockKey("k");
    ASSERT_EQ(loadBlockedGames().size(), 1u);
    EXPECT_EQ(loadBlockedGames()[0].key, "other");

    blockGame("/roms/Game.sfc", "Game", "", "");
    unblockGame("  /roms//Game.sfc ");
    EXPECT_EQ(blockedGameKeys(), std::set<std::string>{"other"});

    clearBlockedGames();
    EXPECT_EQ(Settings::instance().get(kSetting), json::array());
}

TEST_F(BlockedGames, DamagedSettingReadsAsWhatCanBeRead) {
    struct Case {
        json stored;
        size_t entries;
    };
    const Case cases[] = {
        {nullptr, 0},
        {json::object({{"key", "x"}}), 0},
        {"text", 0},
        {json::array({1, "x", nullptr}), 0},
        // Wrong member types read as their defaults; the entry stays.
        {json::array({{{"key", 5}, {"path", "p"}, {"removedAt", "soon"}}, {{"key", "b"}, {"removedAt", 12}}}), 2},
    };
    for (const Case& c : cases) {
        Settings::instance().set(kSetting, c.stored);
        EXPECT_EQ(loadBlockedGames().size(), c.entries) << c.stored.dump();
    }
    const std::vector<BlockedGame> games = loadBlockedGames();
    EXPECT_EQ(games[0], (BlockedGame{"", "p", "", "", 0.0}));
    EXPECT_EQ(games[1].removedAt, 12.0);

    // An object in place of the list is replaced by an array at the next block.
    Settings::instance().set(kSetting, json::object());
    blockGame("/a", "A", "", "");
    EXPECT_TRUE(Settings::instance().get(kSetting).is_array());
    EXPECT_EQ(loadBlockedGames().size(), 1u);
}

}  // namespace
}  // namespace qn
