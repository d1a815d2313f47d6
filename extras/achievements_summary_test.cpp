/*
 * Checks the answer parser and its field rules without any network, by feeding JSON text or values
 * straight to the public functions. Most tests walk a table of cases and attach the input to a
 * failure, so a broken row can be found. Helpers private to the parser's source, such as those for
 * the hardcore flag and the picture address, are reached through parseUnlock and parseUserSummary.
 * The last test runs one full answer through the whole path, including grouping and sorting.
 */
#include "extras/achievements_summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qn::achievements {
namespace {

using nlohmann::json;

// The rows pin the order of the checks as well as the texts. An empty body gives the account text
// at 200 but the HTTP text at 500, and a message wins over status 429 until "User" is present. A
// numeric message reads as empty, so {"message": 7} at 500 falls through to the status. The
// trailing // text makes the body invalid because json::parse rejects comments by default.
TEST(UserSummary, AnswersThatAreNotAnAccountGiveTheRightText) {
    struct Case {
        const char* body;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"", 200, "RetroAchievements did not return an account."},
        {"", 500, "RetroAchievements returned HTTP 500."},
        {"<html>busy</html>", 503, "RetroAchievements returned HTTP 503."},
        {"[1, 2]", 200, "RetroAchievements did not return an account."},
        {R"({"User": "a"} // no comments)", 200, "RetroAchievements did not return an account."},
        {R"({"Success": false, "Error": "Invalid API key"})", 401, "Invalid API key"},
        {R"({"Success": false, "message": " Slow down "})", 200, "Slow down"},
        {R"({"Success": false, "User": "a"})", 200, "RetroAchievements refused the sign-in."},
        {R"({"message": "Too Many Attempts."})", 429, "Too Many Attempts."},
        {R"({"message": "Too Many Attempts.", "User": "a"})", 429, "RetroAchievements returned HTTP 429."},
        {R"({"User": "a"})", 404, "RetroAchievements returned HTTP 404."},
        {R"({"message": "", "Points": 3})", 200, "RetroAchievements did not return an account."},
        {R"({"message": 7})", 500, "RetroAchievements returned HTTP 500."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.body) + " / " + std::to_string(c.status));
        // Declared inside the loop so that a text left by an earlier row cannot satisfy this one.
        std::string error;
        EXPECT_EQ(parseUserSummary(c.body, c.status, error), std::nullopt);
        EXPECT_EQ(error, c.error);
        std::string ignored;
        EXPECT_EQ(parseUserSummary(c.body, c.status, ignored), std::nullopt) << "a reason left unread is fine";
    }
}

// Each row has something that might look like a failure but is not: a name of the wrong type,
// status 204, "Success" as a string, a message beside the user, or a leading UTF-8 byte order
// mark, which json::parse skips. The last row is an ordinary literal because a raw string would
// not decode the \x escapes.
TEST(UserSummary, TheUserKeyMakesAnAccountWhateverElseIsThere) {
    struct Case {
        const char* body;
        int status;
        const char* user;
    };
    const Case cases[] = {
        {R"({"User": " Player "})", 200, "Player"},
        {R"({"User": 5})", 204, ""},
        {R"({"User": null, "Success": "false"})", 200, ""},
        {R"({"User": "x", "message": "Hello"})", 200, "x"},
        {"\xEF\xBB\xBF{\"User\": \"bom\"}", 200, "bom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string error;
        const auto summary = parseUserSummary(c.body, c.status, error);
        // ASSERT stops the test here, since the next line dereferences the optional.
        ASSERT_TRUE(summary) << error;
        EXPECT_EQ(summary->user, c.user);
    }
}

TEST(UserSummary, NumbersComeFromIntegersFloatsAndWholeDecimalStrings) {
    struct Case {
        json value;
        int32_t expected;
    };
    // The last two integers cover the unsigned and the signed branch: 4294967297 is 2^32 + 1 and
    // -4294967295 is -2^32 + 1, so the low 32 bits of both are 1. Floats and decimal strings
    // beyond the range are clamped instead, as 1e300 and "99999999999" show.
    const Case cases[] = {
        {40, 40},         {"40", 40},           {" 12\t", 12},         {"12a", 0},   {"+7", 7},
        {"-7", -7},       {3.9, 3},             {-3.9, -3},            {"", 0},      {true, 0},
        {nullptr, 0},     {json::array(), 0},   {json::object(), 0},   {1e300, INT32_MAX},
        {-1e300, INT32_MIN}, {"99999999999", INT32_MAX}, {4294967297ULL, 1}, {-4294967295LL, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(intField(c.value), c.expected) << c.value.dump();
}

TEST(UserSummary, HardcoreFromBooleansNumbersAndOneOrTrueInAnyCase) {
    struct Case {
        const char* value;  // JSON text of "HardcoreAchieved", or null for a missing key
        bool hardcore;
    };
    // The values are JSON text, so "1" is the number 1 while R"("1")" is a string. "null" is a
    // member that holds null, whereas nullptr leaves the member out; both give false.
    const Case cases[] = {
        {"1", true},     {"true", true},    {R"("1")", true},   {R"("TRUE")", true}, {R"("True")", true},
        {"0.5", true},   {"0", false},      {"false", false},   {R"("0")", false},   {R"("yes")", false},
        {R"(" 1")", false}, {"null", false}, {nullptr, false},  {"[1]", false},
    };
    for (const Case& c : cases) {
        json item = {{"Title", "t"}};
        if (c.value) item["HardcoreAchieved"] = json::parse(c.value);
        EXPECT_EQ(parseUnlock(item).hardcore, c.hardcore) << (c.value ? c.value : "missing");
    }
}

TEST(UserSummary, PicturesAndBadgesLiveOnTheMediaHost) {
    // Taken from the function rather than written out, so the expected addresses still match when
    // the endpoint is redirected.
    const std::string media = mediaBaseUrl();
    struct Case {
        const char* userPic;
        std::string url;
    };
    const Case cases[] = {
        {"/UserPic/Player.png", media + "/UserPic/Player.png"},
        {"UserPic/Player.png", media + "/UserPic/Player.png"},
        {"https://cdn.example/p.png", "https://cdn.example/p.png"},
        {"httpish.png", "httpish.png"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto summary = parseUserSummary(json({{"User", "u"}, {"UserPic", c.userPic}}).dump(), 200, why);
        ASSERT_TRUE(summary) << why;
        EXPECT_EQ(summary->userPicUrl, c.url) << c.userPic;
    }
    // The badge name is a string, so its leading zeros must survive into the address.
    EXPECT_EQ(parseUnlock({{"BadgeName", "00009"}}).badgeUrl, media + "/Badge/00009.png");
    EXPECT_EQ(parseUnlock({{"BadgeName", ""}}).badgeUrl, "");
    EXPECT_EQ(parseUnlock(json::object()).badgeUrl, "");
}

TEST(UserSummary, RankCountsOnlyWhenPresentAndNotZero) {
    struct Case {
        json answer;
        int32_t rank;
        bool hasRank;
    };
    // "12" shows that a rank sent as text is accepted. "none" parses to 0 and ends up the same as
    // a missing rank.
    const Case cases[] = {
        {{{"User", "u"}, {"Rank", 0}, {"TotalRanked", 10}}, 0, false},
        {{{"User", "u"}}, 0, false},
        {{{"User", "u"}, {"Rank", "12"}}, 12, true},
        {{{"User", "u"}, {"Rank", "none"}}, 0, false},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto summary = parseUserSummary(c.answer.dump(), 200, why);
        ASSERT_TRUE(summary) << why;
        EXPECT_EQ(summary->rank, c.rank) << c.answer.dump();
        EXPECT_EQ(summary->hasRank, c.hasRank) << c.answer.dump();
    }
}

// Group "1446" has no "Title", so its two inner objects become unlocks, while its "note" and
// "list" are skipped. "direct" has a title and is taken itself, and "number" is ignored. That
// leaves three, visited as 9001, 9002 and Direct because the library keeps object keys sorted, so
// the expected order of 9002, Direct, 9001 depends on the sort by date.
TEST(UserSummary, UnlocksFromItemsAndGroupsNewestFirst) {
    const char* body = R"({
        "User": "Player", "TotalPoints": 1200, "TotalSoftcorePoints": "40", "Rank": 5, "TotalRanked": 1000,
        "Motto": "  gotta go fast  ",
        "RecentAchievements": {
            "1446": {
                "9001": {"ID": 9001, "Title": "First", "Points": "1", "GameTitle": "Sonic", "HardcoreAchieved": 1,
                         "BadgeName": "00009", "DateAwarded": "2019-01-01 00:00:00", "Description": "Begin"},
                "9002": {"ID": "9002", "Points": 3.9, "DateAwarded": "2020-01-02 03:04:05"},
                "note": "skipped",
                "list": [1, 2]
            },
            "direct": {"Title": "Direct", "DateAwarded": "2019-06-01 12:00:00", "Points": -3.9},
            "number": 5
        }
    })";
    std::string error;
    const auto summary = parseUserSummary(body, 200, error);
    ASSERT_TRUE(summary) << error;
    EXPECT_EQ(summary->user, "Player");
    EXPECT_EQ(summary->totalPoints, 1200);
    EXPECT_EQ(summary->totalSoftcorePoints, 40);
    EXPECT_EQ(summary->rank, 5);
    EXPECT_TRUE(summary->hasRank);
    EXPECT_EQ(summary->totalRanked, 1000);
    EXPECT_EQ(summary->motto, "gotta go fast");
    // Must be an ASSERT: the checks below index up to element 2.
    ASSERT_EQ(summary->recentUnlocks.size(), 3u);
    const Unlock& newest = summary->recentUnlocks[0];
    EXPECT_EQ(newest.id, 9002);
    EXPECT_EQ(newest.title, "Achievement") << "an achievement in a group needs no title";
    EXPECT_EQ(newest.points, 3);
    EXPECT_EQ(summary->recentUnlocks[1].title, "Direct");
    EXPECT_EQ(summary->recentUnlocks[1].points, -3);
    const Unlock& oldest = summary->recentUnlocks[2];
    EXPECT_EQ(oldest.id, 9001);
    EXPECT_EQ(oldest.title, "First");
    EXPECT_EQ(oldest.description, "Begin");
    EXPECT_EQ(oldest.points, 1);
    EXPECT_EQ(oldest.gameTitle, "Sonic");
    EXPECT_TRUE(oldest.hardcore);
    EXPECT_EQ(oldest.badgeUrl, mediaBaseUrl() + "/Badge/00009.png");
    EXPECT_EQ(oldest.dateAwarded, "2019-01-01 00:00:00");

    const auto listed = parseUserSummary(R"({"User": "u", "RecentAchievements": [{"Title": "a"}]})", 200, error);
    ASSERT_TRUE(listed) << "a list of achievements is not read, and the summary still parses";
    EXPECT_TRUE(listed->recentUnlocks.empty());
}

}  // namespace
}  // namespace qn::achievements
