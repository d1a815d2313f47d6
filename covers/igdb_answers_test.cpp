/*
 * Checks the IGDB query text, the readers of its two answers and the choice of a cover, with no
 * network involved. The reader tests feed JSON written here or taken from the shared fixtures,
 * good and malformed. The choice tests skip JSON and build games directly with the helper game(),
 * so they fail only for reasons of matching and order. Tables of cases print the case that failed.
 */
#include "covers/igdb_answers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "covers/test_support/web_cover_fixtures.h"

namespace qn::covers {
namespace {

// Written out in full instead of being built by the code under test, so a changed folder or size
// shows up. It expects the default image server that igdbCoverUrl passes to serviceBase.
const std::string kCovers = "https://images.igdb.com/igdb/image/upload/t_cover_big_2x/";
const std::string kFields =
    "fields name,platforms.name,cover.image_id,alternative_names.name,game_localizations.name,"
    "game_localizations.region.identifier,game_localizations.cover.image_id;\n";

TEST(IgdbQueryBody, EscapesTheTitleAndFiltersOnlyWithPlatformIds) {
    EXPECT_EQ(igdbQueryBody("Chrono Trigger", "19,20"),
              "search \"Chrono Trigger\";\n" + kFields + "where platforms = (19,20);\nlimit 20;");
    // Backslashes are doubled before quotes get theirs, so the quote's backslash is not doubled.
    EXPECT_EQ(igdbQueryBody(R"(Say "Hi" \o/)", ""), "search \"Say \\\"Hi\\\" \\\\o/\";\n" + kFields + "limit 20;");
    // Even an empty title gives a complete body, with its quotes and its limit.
    EXPECT_EQ(igdbQueryBody("", ""), "search \"\";\n" + kFields + "limit 20;");
}

TEST(IgdbAnswers, RegionIdentifiersBecomeRegionCodes) {
    // Mixed case is accepted, two identifiers share "au", and an unknown, empty or blank-separated
    // identifier gives "" instead of a guess.
    const std::pair<const char*, const char*> cases[] = {
        {"north_america", "us"}, {"North_America", "us"}, {"europe", "eu"},      {"worldwide", "wor"},
        {"japan", "jp"},         {"korea", "kr"},         {"australia", "au"},   {"new_zealand", "au"},
        {"china", ""},           {"", ""},                {"north america", ""},
    };
    for (const auto& [identifier, code] : cases) EXPECT_EQ(igdbRegionCode(identifier), code) << identifier;
}

TEST(IgdbAnswers, CoverAddresses) {
    // The nested braces make a JSON object with one member, not a list.
    EXPECT_EQ(igdbCoverUrl({{"image_id", "co1wyy"}}), kCovers + "co1wyy.jpg");
    // The id comes from the service: it must stay one file name of the covers folder.
    EXPECT_EQ(igdbCoverUrl({{"image_id", "../x?y"}}), kCovers + "..%2Fx%3Fy.jpg");
    // An empty id, an id that is a number, and covers that are no object with such a member: each
    // must give "", never an address with a hole in it.
    for (const nlohmann::json& cover : {nlohmann::json{{"image_id", ""}}, nlohmann::json{{"image_id", 7}},
                                        nlohmann::json("co1wyy"), nlohmann::json(nullptr), nlohmann::json::object()}) {
        EXPECT_EQ(igdbCoverUrl(cover), "") << cover.dump();
    }
}

TEST(IgdbAnswers, GamesAreReadInOrderAndEntriesThatAreNoGamesLeftOut) {
    const std::optional<std::vector<IgdbGame>> games = readIgdbGames(nlohmann::json::parse(test::igdbGamesAnswer()));
    ASSERT_TRUE(games);
    // An ASSERT, because the lines below index into the list and must not run on a shorter one.
    ASSERT_EQ(games->size(), 2u) << "a blank name and a missing id drop the entry";
    const IgdbGame& trigger = (*games)[0];
    EXPECT_EQ(trigger.id, 1279);
    EXPECT_EQ(trigger.name, "Chrono Trigger");
    EXPECT_EQ(trigger.coverUrl, kCovers + "co1wyy.jpg");
    // The alternative name that could not be read stays as "", so the list keeps the length it has
    // in the answer.
    EXPECT_EQ(trigger.alternativeNames, (std::vector<std::string>{"Kurono Torigaa", ""}));
    EXPECT_EQ(trigger.platformNames, (std::vector<std::string>{"Super Nintendo Entertainment System", "Nintendo DS"}));
    ASSERT_EQ(trigger.localizations.size(), 3u);
    EXPECT_EQ(trigger.localizations[0].region, "eu");
    EXPECT_EQ(trigger.localizations[1].coverUrl, kCovers + "co2jp1.jpg");
    // An edition without a name is kept along with its region, since its cover can still be
    // chosen.
    EXPECT_EQ(trigger.localizations[2].name, "");
    EXPECT_EQ(trigger.localizations[2].region, "us");
    const IgdbGame& cross = (*games)[1];
    EXPECT_EQ(cross.id, 42) << "an id may come as text";
    EXPECT_EQ(cross.name, "Chrono Cross");
    EXPECT_EQ(cross.coverUrl, "");
    EXPECT_TRUE(cross.localizations.empty());

    const auto none = readIgdbGames(nlohmann::json::array());
    ASSERT_TRUE(none) << "an empty list is an answer";
    EXPECT_TRUE(none->empty());
    // The counterpart of the empty list above: an object is no games answer and gives no value at
    // all.
    EXPECT_FALSE(readIgdbGames(nlohmann::json::object()));
    // Lists of the wrong type read as empty.
    const auto odd = readIgdbGames(nlohmann::json::parse(
        R"([{"id":1,"name":"A","alternative_names":"B","game_localizations":{"name":"C"},"platforms":[5,{"name":3}],
            "cover":"co1"}])"));
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->size(), 1u);
    EXPECT_TRUE((*odd)[0].alternativeNames.empty());
    EXPECT_TRUE((*odd)[0].localizations.empty());
    // Neither the bare 5 nor the object whose name is a number has a usable name, yet both keep
    // their place as "".
    EXPECT_EQ((*odd)[0].platformNames, (std::vector<std::string>{"", ""}));
    EXPECT_EQ((*odd)[0].coverUrl, "");
}

TEST(IgdbAnswers, TokenAnswers) {
    using Outcome = IgdbTokenAnswer::Outcome;
    // Holds the answer's expected state in full, so the failure cases also prove that the token
    // stays empty and the lifetime keeps its default of 3600.
    struct Case {
        int status;
        std::string body;
        Outcome outcome;
        std::string token;
        double lifetime;
    };
    // A lifetime sent as text ("200") counts as none and leaves 3600, while a token of the wrong
    // type fails the sign-in. An empty token still counts as one. The 404 carries a good body on
    // purpose: the status wins.
    const Case cases[] = {
        {200, test::igdbTokenAnswer("abc", 5011271), Outcome::Token, "abc", 5011271},
        {200, test::igdbTokenAnswer("abc", std::nullopt), Outcome::Token, "abc", 3600},
        {200, R"({"access_token":"abc","expires_in":"200"})", Outcome::Token, "abc", 3600},
        {200, R"({"access_token":"abc","expires_in":200.5})", Outcome::Token, "abc", 200.5},
        {200, R"({"access_token":""})", Outcome::Token, "", 3600},
        {200, R"({"access_token":42})", Outcome::Failed, "", 3600},
        {200, R"({"token":"abc"})", Outcome::Failed, "", 3600},
        {200, R"(["abc"])", Outcome::Failed, "", 3600},
        {200, "not json", Outcome::Failed, "", 3600},
        {400, R"({"status":400,"message":"invalid client secret"})", Outcome::Refused, "", 3600},
        {403, "", Outcome::Refused, "", 3600},
        {404, test::igdbTokenAnswer("abc"), Outcome::Failed, "", 3600},
        {500, "", Outcome::Failed, "", 3600},
        {-1, "", Outcome::Failed, "", 3600},
    };
    for (const Case& c : cases) {
        const IgdbTokenAnswer answer = readIgdbTokenAnswer(c.status, c.body);
        EXPECT_EQ(answer.outcome, c.outcome) << c.status << " " << c.body;
        EXPECT_EQ(answer.token, c.token) << c.body;
        // Exact comparison of doubles is fine here, since 200.5 and the whole numbers used have
        // exact binary forms.
        EXPECT_EQ(answer.lifetimeSeconds, c.lifetime) << c.body;
    }
}

// Builds a game without going through the JSON reader, so covers can be short names such as
// "us.jpg". Platform names stay empty; the choice does not look at them.
IgdbGame game(int id, const std::string& name, const std::string& cover,
              std::vector<IgdbLocalization> localizations = {}, std::vector<std::string> alternativeNames = {}) {
    IgdbGame g;
    g.id = id;
    g.name = name;
    g.coverUrl = cover;
    g.localizations = std::move(localizations);
    g.alternativeNames = std::move(alternativeNames);
    return g;
}

TEST(BestIgdbCover, RegionalCoversAndOwnCovers) {
    // "eu" has place 0 and may beat a game's own cover; "us" has place 1 and may only fill in for
    // a missing one.
    const std::vector<std::string> order = {"eu", "us"};
    struct Case {
        const char* what;
        std::vector<IgdbLocalization> localizations;
        std::string own;
        // No value means that no hit at all is expected, which is different from a hit with an
        // empty address.
        std::optional<std::string> expected;
    };
    // In the case without a hit, "jp" is not in the order, "eu" has no cover and the last one has
    // no region, so nothing is left and the game has no cover of its own. In the last case both
    // covers have place 0, and "a.jpg" sorts before "b.jpg".
    const Case cases[] = {
        {"the most wanted region beats the game's own cover",
         {{"Chrono Trigger", "us", "us.jpg"}, {"Chrono Trigger", "eu", "eu.jpg"}}, "own.jpg", "eu.jpg"},
        {"a later region does not", {{"Chrono Trigger", "us", "us.jpg"}}, "own.jpg", "own.jpg"},
        {"but serves without an own cover", {{"Chrono Trigger", "us", "us.jpg"}}, "", "us.jpg"},
        {"regions outside the order and localizations without covers count for nothing",
         {{"", "jp", "jp.jpg"}, {"", "eu", ""}, {"", "", "none.jpg"}}, "", std::nullopt},
        {"equal regions: the lower address", {{"", "eu", "b.jpg"}, {"", "eu", "a.jpg"}}, "own.jpg", "a.jpg"},
    };
    for (const Case& c : cases) {
        const auto hit = bestIgdbCover({game(1, "Chrono Trigger", c.own, c.localizations)}, "chrono trigger", order, true);
        // Compares presence first: after this line a missing hit was an expected one, so the loop
        // can move on without reading it.
        ASSERT_EQ(hit.has_value(), c.expected.has_value()) << c.what;
        if (!hit) continue;
        EXPECT_EQ(hit->imageUrl, *c.expected) << c.what;
        // The query is in lower case, so this also shows that the title is the game's own spelling
        // and not the query's.
        EXPECT_EQ(hit->title, "Chrono Trigger") << c.what;
        EXPECT_EQ(hit->source, "igdb");
    }
}

TEST(BestIgdbCover, NamesDecideWhichGameAndWhetherItsTitleComesAlong) {
    const std::vector<std::string> order = {"us"};
    EXPECT_FALSE(bestIgdbCover({}, "Chrono Trigger", order, true));
    // The game has a cover in every form, and an edition and another name besides; without a
    // matching name none of that counts.
    EXPECT_FALSE(bestIgdbCover({game(1, "Secret of Mana", "a.jpg", {{"Seiken Densetsu 2", "jp", "b.jpg"}}, {"Mana 2"})},
                               "Chrono Trigger", order, true))
        << "no name matches";

    // Only another name matched: the cover comes, the title does not.
    auto hit = bestIgdbCover({game(1, "Kurono Torigaa", "a.jpg", {}, {"Chrono Trigger"})}, "Chrono Trigger", order, true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->imageUrl, "a.jpg");
    EXPECT_EQ(hit->title, "");
    // The matching edition has neither region nor cover. It only serves to let the game match, and
    // the cover is then the game's own.
    hit = bestIgdbCover({game(1, "Kurono Torigaa", "a.jpg", {{"Chrono Trigger", "", ""}})}, "Chrono Trigger", order, true);
    ASSERT_TRUE(hit) << "a localized name counts too";
    EXPECT_EQ(hit->title, "");

    // A game named as the query (case and accents aside) goes first; then IGDB's order.
    const std::vector<IgdbGame> games = {game(1, "Chrono Trigger 2", "two.jpg"), game(2, "CHRONO TRIGGER", "exact.jpg"),
                                         game(3, "Chrono Trigger", "")};
    // Games 2 and 3 fold to the query and move ahead of game 1, keeping their order. Game 2 comes
    // first and has a cover, so the search ends there.
    hit = bestIgdbCover(games, "chrono trigger", order, false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->imageUrl, "exact.jpg");
    EXPECT_EQ(hit->title, "") << "no title without the title flag";
    // A matching game without any cover is passed over for the next one.
    hit = bestIgdbCover({game(3, "Chrono Trigger", ""), game(1, "Chrono Trigger 2", "two.jpg")}, "Chrono Trigger",
                        order, true);
    // The exactly named game is tried first but has nothing to show. The next one matches by its
    // own name, so its title comes along with its cover.
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->imageUrl, "two.jpg");
    EXPECT_EQ(hit->title, "Chrono Trigger 2");
}

}  // namespace
}  // namespace qn::covers
