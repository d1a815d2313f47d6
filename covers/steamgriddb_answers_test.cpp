/*
 * Checks the pure SteamGridDB helpers with tables of inputs and expected results, without any
 * server. Besides well-formed answers the tables hold wrong types, missing members and boundary
 * values, because the helpers must leave out a bad entry and still return the good ones beside it.
 */
#include "covers/steamgriddb_answers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "covers/test_support/web_cover_fixtures.h"

namespace qn::covers {
namespace {

TEST(SteamGridDbAnswers, TitlesBecomeOnePathSegment) {
    // The zero byte is added as a char, since a literal turned into a string would end at it. The
    // row of punctuation must come through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"Zelda: A Link to the Past", "Zelda:%20A%20Link%20to%20the%20Past"},
        {"a/b?c#d%e", "a%2Fb%3Fc%23d%25e"},
        {"Pok\xC3\xA9mon", "Pok%C3%A9mon"},
        {std::string("a\tb\x7F") + '\0', "a%09b%7F%00"},
        {"!&'()*+,;=@[]~\"<>\\^`{|}", "!&'()*+,;=@[]~\"<>\\^`{|}"},
        {"", ""},
    };
    for (const auto& [title, path] : cases) EXPECT_EQ(steamGridDbPathText(title), path) << title;
}

TEST(SteamGridDbAnswers, TheDataOfAnAnswer) {
    struct Case {
        const char* answer;
        // No value means that the answer itself is rejected, which differs from "[]", an answer
        // that offers nothing.
        std::optional<const char*> data;
    };
    const Case cases[] = {
        {R"({"success":true,"data":[1]})", "[1]"},
        {R"({"success":true})", "[]"},
        {R"({"success":false,"data":[1,2]})", "[]"},
        {R"({"success":"false","data":[1]})", "[1]"},
        {R"({"data":{"id":3}})", R"({"id":3})"},
        {"[1]", std::nullopt},
        {"\"x\"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<nlohmann::json> data = steamGridDbData(nlohmann::json::parse(c.answer));
        // Stops the test on a mismatch, so that c.data is not read below when it has no value.
        ASSERT_EQ(data.has_value(), c.data.has_value()) << c.answer;
        if (data) {
            EXPECT_EQ(*data, nlohmann::json::parse(*c.data)) << c.answer;
        }
    }
}

TEST(SteamGridDbAnswers, GamesAndGrids) {
    const auto games = readSteamGridDbGames(nlohmann::json::parse(
        R"([{"id":1,"name":" Chrono Trigger "},{"id":"2","name":"Chrono Cross"},{"name":"no id"},{"id":4,"name":" "},
            {"id":5,"name":7},"odd",{"id":6,"name":"Radical Dreamers"}])"));
    // Games 1, 2 and 6 remain: an id given as the text "2" is read as a number, while a missing
    // id, a blank name, a name that is a number and an element that is no object are left out.
    ASSERT_EQ(games.size(), 3u);
    EXPECT_EQ(games[0].name, "Chrono Trigger");
    EXPECT_EQ(games[1].id, 2);
    EXPECT_EQ(games[2].id, 6);
    EXPECT_TRUE(readSteamGridDbGames(nlohmann::json::object()).empty());

    // Best score first, the service's order among equals, no score counts as 0; at most count.
    const nlohmann::json data = nlohmann::json::parse(
        R"([{"id":1,"url":"https://cdn/1.png","score":1},{"id":2,"url":"https://cdn/2.png"},
            {"id":3,"url":"https://cdn/3.png","score":4},{"id":4,"url":"https://cdn/4.png","score":1},
            {"id":5,"url":"https://cdn/5.png","score":9},
            {"id":6,"url":"","score":50},{"url":"https://cdn/7.png","score":50},
            {"id":8,"url":"file:///etc/passwd","score":50},{"id":9,"url":"/home/me/x.png","score":50},
            {"id":10,"url":"HTTPS://cdn/10.png","score":50}])");
    const auto ids = [](const std::vector<SteamGridDbGrid>& grids) {
        std::vector<int> list;
        for (const SteamGridDbGrid& grid : grids) list.push_back(grid.id);
        return list;
    };
    // The five entries with score 50 all drop out, for want of an id or of a usable address; the
    // upper-case scheme of grid 10 is not accepted either. Of the rest, 5 has score 9, 3 has 4,
    // and 1 comes before 4 because both have 1 and it was listed first.
    EXPECT_EQ(ids(readSteamGridDbGrids(data, 3)), (std::vector<int>{5, 3, 1}));
    EXPECT_EQ(ids(readSteamGridDbGrids(data, 10)), (std::vector<int>{5, 3, 1, 4, 2}));
    EXPECT_TRUE(readSteamGridDbGrids(data, 0).empty());
    EXPECT_EQ(readSteamGridDbGrids(nlohmann::json::parse(test::steamGridDbGridsAnswer({{7, 2}}))["data"], 1)[0].url,
              "https://cdn2.steamgriddb.com/grid/7.png");
}

TEST(SteamGridDbAnswers, RateLimitWaits) {
    // The step lies between 4, which is raised to 5, and 5, which stands. Blanks around a number
    // are accepted, but "1.5" is not a whole number and gives 60.
    const std::pair<std::optional<std::string>, int> cases[] = {
        {"2", 5}, {"4", 5}, {"5", 5}, {"120", 120}, {" 30 ", 30}, {"-3", 5},
        {std::nullopt, 60}, {"soon", 60}, {"", 60}, {"1.5", 60},
    };
    for (const auto& [header, wait] : cases) EXPECT_EQ(steamGridDbRetryWait(header), wait) << header.value_or("none");
}

}  // namespace
}  // namespace qn::covers
