/*
 * Checks the reading of TheGamesDB answers and the choice among the games read. The reader runs on
 * the shared sample answer for the normal case and on small JSON texts with one part missing or
 * mistyped for the rest. The choice is tested on games built by hand, so it does not depend on the
 * reader. Most tests walk a table of cases and print the case's name or answer on failure, which
 * is why a new case needs a telling one.
 */
#include "covers/thegamesdb_answers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "covers/test_support/web_cover_fixtures.h"

namespace qn::covers {
namespace {

TEST(TheGamesDbAnswers, RegionIds) {
    // Besides the known ids the table holds 0 and 10, the neighbours just outside the range, and
    // no id at all; these give an empty code.
    const std::pair<std::optional<int32_t>, const char*> cases[] = {
        {1, "us"}, {2, "us"}, {3, "us"}, {4, "jp"}, {5, "kr"},        {6, "eu"},
        {7, "au"}, {8, "eu"}, {9, "wor"}, {0, ""}, {10, ""}, {std::nullopt, ""},
    };
    // A missing id is printed as -1, which is not among the cases and so cannot be mistaken for
    // one.
    for (const auto& [id, code] : cases) EXPECT_EQ(theGamesDbRegion(id), code) << id.value_or(-1);
}

TEST(TheGamesDbAnswers, GamesWithTheirFrontBoxArtAndPlatform) {
    // The expected values below come from the fixture's literal and its default image base, so
    // they change along with it.
    const std::vector<TgdbGame> games = readTheGamesDbGames(nlohmann::json::parse(test::theGamesDbAnswer()));
    ASSERT_EQ(games.size(), 3u);
    EXPECT_EQ(games[0].id, 1);
    EXPECT_EQ(games[0].title, "Chrono Trigger");
    EXPECT_EQ(games[0].regionId, 1);
    EXPECT_EQ(games[0].platformName, "Super Nintendo (SNES)");
    // The base, which ends in a slash, and the file name are simply joined; the back image stands
    // first in the list and has to be skipped.
    EXPECT_EQ(games[0].boxartUrl, "https://cdn.thegamesdb.net/images/original/boxart/front/1-1.jpg")
        << "the back is passed over";
    EXPECT_EQ(games[1].title, "Chrono Trigger") << "trimmed";
    EXPECT_EQ(games[1].boxartUrl, "https://cdn.thegamesdb.net/images/original/boxart/front/2-1.jpg")
        << "type and side in any letter case";
    EXPECT_EQ(games[2].platformName, "Nintendo DS");
    EXPECT_EQ(games[2].boxartUrl, "") << "a game without box art is still a result";
}

// Each text spoils one part of an otherwise good answer, to show that the game survives and only
// the values depending on that part are lost. When the list of games itself is unusable, no game
// is read.
TEST(TheGamesDbAnswers, MembersOfTheWrongTypeReadAsEmpty) {
    // The boxart and platform fields are the values expected of the first game read; they are not
    // looked at when no game is expected.
    struct Case {
        const char* what;
        const char* answer;
        size_t games;
        const char* boxart;
        const char* platform;
    };
    // The fragments are joined into whole answers below. They are named strings because the cases
    // keep only pointers from c_str(), which stay valid as long as these strings live and are not
    // changed.
    const std::string images = R"("boxart":{"base_url":{"original":"https://cdn/"},
        "data":{"1":[{"type":"boxart","side":"front","filename":"1.jpg"}]}})";
    const std::string games = R"("data":{"games":[{"id":1,"game_title":"A","platform":6}]})";
    const std::string platforms = R"("platform":{"data":{"6":{"name":"SNES"}}})";
    const std::string full = "{" + games + R"(,"include":{)" + images + "," + platforms + "}}";
    const std::string noPlatforms = "{" + games + R"(,"include":{)" + images + "}}";
    const std::string includeList = "{" + games + R"(,"include":[1]})";
    const std::string boxartText = "{" + games + R"(,"include":{"boxart":"x",)" + platforms + "}}";
    const std::string platformList = "{" + games + R"(,"include":{)" + images + R"(,"platform":[]}})";
    // The image entry itself is good, but the joined address is /var/1.jpg, which is no web
    // address, so the result is empty.
    const std::string localBase = "{" + games +
                                  R"(,"include":{"boxart":{"base_url":{"original":"/var/"},
        "data":{"1":[{"type":"boxart","side":"front","filename":"1.jpg"}]}}}})";
    // The base is a text where an object with "original" belongs. It reads as an empty object, the
    // prefix stays empty and the images are never searched.
    const std::string baseText = "{" + games + R"(,"include":{"boxart":{"base_url":"https://cdn/",
        "data":{"1":[{"type":"boxart","side":"front","filename":"1.jpg"}]}}}})";
    const Case cases[] = {
        {"everything", full.c_str(), 1, "https://cdn/1.jpg", "SNES"},
        {"no platforms asked for", noPlatforms.c_str(), 1, "https://cdn/1.jpg", ""},
        {"include a list", includeList.c_str(), 1, "", ""},
        {"boxart a text", boxartText.c_str(), 1, "", "SNES"},
        {"platform a list", platformList.c_str(), 1, "https://cdn/1.jpg", ""},
        {"a base that is no web address", localBase.c_str(), 1, "", ""},
        {"a base that is no object", baseText.c_str(), 1, "", ""},
        {"data a list", R"({"data":[{"games":[{"id":1,"game_title":"A"}]}]})", 0, "", ""},
        {"games an object", R"({"data":{"games":{"id":1,"game_title":"A"}}})", 0, "", ""},
        {"no id or title", R"({"data":{"games":[{"game_title":"A"},{"id":2,"game_title":" "},{"id":"x"}]}})", 0, "", ""},
    };
    for (const Case& c : cases) {
        const std::vector<TgdbGame> read = readTheGamesDbGames(nlohmann::json::parse(c.answer));
        // An ASSERT and not an EXPECT, because read[0] is used below and a wrong count would make
        // that access invalid.
        ASSERT_EQ(read.size(), c.games) << c.what;
        if (read.empty()) continue;
        EXPECT_EQ(read[0].boxartUrl, c.boxart) << c.what;
        EXPECT_EQ(read[0].platformName, c.platform) << c.what;
    }
}

TEST(TheGamesDbAnswers, Allowance) {
    struct Case {
        const char* answer;
        bool usedUp;
        std::optional<int32_t> remaining;
        std::optional<int32_t> refresh;
    };
    // The first case adds 0 + 5 = 5, so a spent month with extra requests is not used up. The
    // third would exceed 32 bits and stays at 2147483647. Counts and the code may come as text, so
    // "7" reads as 7 and "403" still means used up.
    const Case cases[] = {
        {R"({"remaining_monthly_allowance":0,"extra_allowance":5,"allowance_refresh_timer":100})", false, 5, 100},
        {R"({"remaining_monthly_allowance":"7"})", false, 7, std::nullopt},
        {R"({"remaining_monthly_allowance":2147483647,"extra_allowance":5})", false, 2147483647, std::nullopt},
        {R"({"extra_allowance":5})", false, std::nullopt, std::nullopt},
        {R"({"code":403,"allowance_refresh_timer":60})", true, std::nullopt, 60},
        {R"({"code":"403"})", true, std::nullopt, std::nullopt},
        {R"({"code":200})", false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const TgdbAllowance allowance = readTheGamesDbAllowance(nlohmann::json::parse(c.answer));
        EXPECT_EQ(allowance.usedUp, c.usedUp) << c.answer;
        EXPECT_EQ(allowance.remaining, c.remaining) << c.answer;
        EXPECT_EQ(allowance.refreshSeconds, c.refresh) << c.answer;
    }
}

// Builds a game whose address is made from its id, so the winner can be told from the hit's
// imageUrl alone. Of boxart only emptiness matters: an empty one gives a game without box art, and
// its text is otherwise ignored.
TgdbGame result(int id, const std::string& title, std::optional<int32_t> regionId, const std::string& boxart = "x") {
    TgdbGame game;
    game.id = id;
    game.title = title;
    game.regionId = regionId;
    game.boxartUrl = boxart.empty() ? "" : "https://cdn/" + std::to_string(id) + ".jpg";
    return game;
}

TEST(BestTheGamesDbCover, RegionThenExactTitleThenShortestTitle) {
    struct Case {
        const char* what;
        std::vector<TgdbGame> games;
        std::vector<std::string> order;
        std::optional<int> expected;
    };
    // Each group isolates one step of the ranking. Ids 6 and 8 are both "eu", so the second case
    // is decided by the title, which is equal apart from letter case. With the order jp, the game
    // of region 4 ranks 0 and the other two 2, so it wins although its title is not exact. With an
    // empty order all games rank 1, and the exact title decides.
    const Case cases[] = {
        {"the better region", {result(1, "Chrono Trigger", 1), result(2, "Chrono Trigger", 6)}, {"eu", "us"}, 2},
        {"equal regions: the exact title",
         {result(1, "Chrono Trigger 2", 6), result(2, "CHRONO TRIGGER", 8)}, {"eu", "us"}, 2},
        {"then the shorter title",
         {result(1, "Chrono Trigger 22", 6), result(2, "Chrono Trigger 2", 6)}, {"eu"}, 2},
        {"equal in every way: the first", {result(1, "Chrono Trigger", 6), result(2, "Chrono Trigger", 6)}, {"eu"}, 1},
        {"no region or region 0 ranks after the order",
         {result(1, "Chrono Trigger", std::nullopt), result(2, "Chrono Trigger", 0), result(3, "Chrono Trigger 2", 4)},
         {"jp"}, 3},
        {"an empty order leaves it to the titles",
         {result(1, "Chrono Trigger 2", 1), result(2, "Chrono Trigger", 6)}, {}, 2},
        {"no box art or no matching title: nothing",
         {result(1, "Chrono Trigger", 1, ""), result(2, "Secret of Mana", 1)}, {"us"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto hit = bestTheGamesDbCover(c.games, "Chrono Trigger", c.order, true);
        // Stops the test on a mismatch, so past the next line both the hit and the expected id are
        // known to exist.
        ASSERT_EQ(hit.has_value(), c.expected.has_value()) << c.what;
        if (!hit) continue;
        EXPECT_EQ(hit->imageUrl, "https://cdn/" + std::to_string(*c.expected) + ".jpg") << c.what;
        EXPECT_EQ(hit->source, "thegamesdb");
    }
    const std::vector<TgdbGame> games = {result(1, "Chrono Trigger", 1)};
    // The hit carries the title as the result spells it, not as it was searched for; without
    // withTitle it is empty.
    EXPECT_EQ(bestTheGamesDbCover(games, "chrono trigger", {}, true)->title, "Chrono Trigger");
    EXPECT_EQ(bestTheGamesDbCover(games, "chrono trigger", {}, false)->title, "");
}

}  // namespace
}  // namespace qn::covers
