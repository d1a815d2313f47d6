/*
 * Feeds hand-written JSON values to the answer readers and compares the names, addresses, ranks
 * and candidates they return. The first tests take one reader at a time; the later ones run
 * matchFromGame, which brings name, media and ids together, and finish with whole fixture answers.
 * Nothing is sent, and the tests share only a constant region order.
 */
#include "covers/screenscraper_answers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "covers/test_support/screenscraper_fixtures.h"
#include "emulators/systems.h"

namespace qn::covers {
namespace {

using nlohmann::json;

// Region codes here must be lower-case, because the readers lower-case the answer's regions before
// looking them up. The position in this list is the preference, so "wor" counts as 2.
const RegionOrder kUsFirst = {"us", "eu", "wor", "jp"};

TEST(ScreenScraperAnswers, NamesFollowTheRegionOrderInBothForms) {
    // The better region stands second and is written " US ", so the test passes only if the region
    // is trimmed and lower-cased and the order outranks the position in the array.
    const json list = {{"noms", {{{"region", "wor"}, {"text", "World"}}, {{"region", " US "}, {"text", "America"}}}},
                       {"nom", "Default"}};
    EXPECT_EQ(gameName(list, kUsFirst), "America");
    EXPECT_EQ(gameName(list, {"jp"}), "World") << "no region matches: the first name there is";
    // An empty "text" counts as missing, so the same entry's "nom" is used before another entry is
    // tried.
    EXPECT_EQ(gameName({{"noms", {{{"region", "us"}, {"text", ""}, {"nom", "From nom"}}}}}, {"us"}), "From nom");
    EXPECT_EQ(gameName({{"noms", {{{"region", "us"}, {"text", ""}}, {{"region", "eu"}, {"text", "Euro"}}}}}, {"us"}),
              "Euro") << "an empty name of the best region does not count";

    // In the object form the region is the suffix of the member name. The JSON library keeps
    // members sorted by name, so the fallback meets nom_a (empty) and nom_b (a number), skips both
    // and stops at nom_eu.
    const json object = {{"noms", {{"nom_us", "America"}, {"nom_eu", "Europe"}, {"nom_b", 5}, {"nom_a", ""}}}};
    EXPECT_EQ(gameName(object, {"us", "eu"}), "America");
    EXPECT_EQ(gameName(object, {"jp"}), "Europe") << "first non-empty text in member name order";
    // A "noms" that is neither an array nor an object is passed over, and the plain "nom" is used.
    EXPECT_EQ(gameName({{"noms", "text"}, {"nom", "Default"}}, kUsFirst), "Default");
    EXPECT_EQ(gameName({{"noms", json::array()}}, kUsFirst), "");
    EXPECT_EQ(gameName(json("not a game"), kUsFirst), "");
}

TEST(ScreenScraperAnswers, NotAGame) {
    struct Case {
        json game;
        bool notGame;
    };
    // The flag counts as the boolean true or as that word in any case, but not as the number 1. A
    // marker in a name need not be the whole name: "zzz(notgame) Sonic demo" is refused too.
    const Case cases[] = {
        {{{"notgame", true}, {"nom", "Sonic"}}, true},
        {{{"notgame", "TRUE"}, {"nom", "Sonic"}}, true},
        {{{"notgame", "false"}, {"nom", "Sonic"}}, false},
        {{{"notgame", 1}, {"nom", "Sonic"}}, false},
        {{{"nom", "zzz(notgame) Sonic demo"}}, true},
        {{{"nom", "Sonic"}, {"noms", {{{"region", "us"}, {"text", "ZZZNOTGAME bios"}}}}}, true},
        {{{"nom", "Sonic"}, {"noms", {{{"region", "jp"}, {"text", "ZZZNOTGAME"}}, {{"region", "us"}, {"text", "Sonic"}}}}},
         false},  // only the default and the chosen name count
        {json::array(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isNotGame(c.game, kUsFirst), c.notGame) << c.game.dump();
}

TEST(ScreenScraperAnswers, MediaAddressesAndRanks) {
    // Trimming has to come before the test for "//", otherwise the leading spaces would hide it.
    EXPECT_EQ(mediaUrl(json("  //media.example/x.png ")), "https://media.example/x.png");
    EXPECT_EQ(mediaUrl(json("http://media.example/x.png")), "http://media.example/x.png");
    for (const json& refused : {json("file:///etc/passwd"), json("/home/user/cover.png"), json("HTTP://x"),
                                json("ftp://x/y"), json(5), json(nullptr), json::object()}) {
        EXPECT_EQ(mediaUrl(refused), "") << refused.dump() << " must never become a local cover";
    }

    struct Rank {
        const char* type;
        int rank;
    };
    // A region suffix does not change the rank, but a matching start is not enough for one:
    // "box-2d-side", "wheel-carbon" and "ss(wor)" get 90 although "box-2d", "wheel" and "ss" are
    // ranked.
    const Rank ranks[] = {{"box-2d", 0},          {"media_boitier_2d_us", 0}, {"media_box2d_eu", 0},
                          {"box-2d-side", 90},    {"wheel", 1},              {"wheel-hd", 1},
                          {"wheel-carbon", 90},   {"wheel-steel", 90},       {"marquee", 2},
                          {"ss", 3},              {"sstitle", 3},            {"ss(wor)", 90},
                          {"fanart", 4},          {"screenshot_us", 5},      {"box-3d", 90},
                          {"video", 90}};
    for (const Rank& r : ranks) EXPECT_EQ(mediaRank(r.type), r.rank) << r.type;
}

TEST(ScreenScraperAnswers, BestMediaPrefersRegionOverType) {
    // For the us-first order the first us wheel wins with region 0 and rank 1; the second wheel
    // ties with it and loses by position. The us box-3D has rank 90, the marquee has a file
    // address and the fan art has no address, so none of them competes. The jp box has the best
    // rank but region 3.
    const json list = {{"medias",
                        {{{"type", "box-2D"}, {"region", "jp"}, {"url", "https://m/box-jp"}},
                         {{"type", "box-3D"}, {"region", "us"}, {"url", "https://m/box3d-us"}},
                         {{"type", "wheel"}, {"region", "us"}, {"url", "https://m/wheel-us"}},
                         {{"type", "wheel"}, {"region", "US"}, {"url", "https://m/wheel-us-2"}},
                         {{"type", "marquee"}, {"region", "us"}, {"url", "file:///m/marquee"}},
                         "not an entry",
                         {{"type", "fanart"}, {"region", "us"}}}}};
    EXPECT_EQ(bestMediaUrl(list, kUsFirst), "https://m/wheel-us") << "a us wheel beats jp box art";
    EXPECT_EQ(bestMediaUrl(list, {"jp", "us"}), "https://m/box-jp");
    // With an empty order each entry's region index is 0, the order's length, so rank alone
    // decides.
    EXPECT_EQ(bestMediaUrl(list, {}), "https://m/box-jp") << "no order: best type first";

    // In the tree form the leaf's own member name carries type and region, and both nested objects
    // and arrays are walked. The explicit array and object calls fix the shape, which the library
    // would otherwise infer from the braces.
    const json tree = {{"medias",
                        {{"media_boxs", {{"media_boxs2d", {{"media_box2d_eu", "https://m/box-eu"},
                                                           {"media_box2d_us", "//m/box-us"}}}}},
                         {"media_wheels", {{"media_wheel_us", "https://m/wheel-us"}}},
                         {"media_video", "https://m/video"},
                         {"media_list", json::array({json::object({{"media_fanart_us", "https://m/fan-us"}})})}}}};
    EXPECT_EQ(bestMediaUrl(tree, kUsFirst), "https://m/box-us");
    EXPECT_EQ(bestMediaUrl(tree, {"eu"}), "https://m/box-eu");
    // Neither box is in the order, so both have region index 1 and rank 0; media_box2d_eu sorts
    // before media_box2d_us and wins the tie.
    EXPECT_EQ(bestMediaUrl(tree, {"fr"}), "https://m/box-eu") << "no region: box art in member name order";
    // An address directly under "medias" has no type name to rank, so it cannot be chosen.
    EXPECT_EQ(bestMediaUrl({{"medias", "https://m/bare"}}, kUsFirst), "");
    EXPECT_EQ(bestMediaUrl({{"nom", "x"}}, kUsFirst), "");
}

TEST(ScreenScraperAnswers, GameToCandidate) {
    struct Case {
        json game;
        int32_t gameId;  // 0: no candidate
        int32_t systemId;
        const char* title;
    };
    // Ids may be numbers or numeric text, and an unreadable one falls through to the next member:
    // id "x" gives way to gameid "6", systemeid "x" to the id inside "systeme". In the last row a
    // doubly escaped ampersand loses one level only, while a doubly escaped less-than sign comes
    // out as the plain character.
    const Case cases[] = {
        {{{"id", "3"}, {"systeme", {{"id", "1"}}}, {"nom", "Sonic"}}, 3, 1, "Sonic"},
        {{{"jeuid", 5}, {"systemeid", "4"}, {"nom", "Mario"}}, 5, 4, "Mario"},
        {{{"id", "x"}, {"gameid", "6"}, {"systeme", 2}}, 6, 2, "Unknown"},
        {{{"id", 7}, {"systemeid", "x"}, {"systeme", {{"id", "3"}}}}, 7, 3, "Unknown"},
        {{{"id", 8}, {"nom", "Sonic"}}, 0, 0, ""},
        {{{"systemeid", 1}, {"nom", "Sonic"}}, 0, 0, ""},
        {{{"id", 9}, {"systemeid", 1}, {"nom", "Tom &amp;amp; Jerry &amp;lt;3 &quot;Q&quot; &#39;s&nbsp;x"}}, 9, 1,
         "Tom &amp; Jerry <3 \"Q\" 's x"},
    };
    for (const Case& c : cases) {
        const std::optional<Match> match = matchFromGame(c.game, kUsFirst);
        // Rows without a candidate stop here, since the checks below dereference the match.
        if (c.gameId == 0) {
            EXPECT_FALSE(match) << c.game.dump();
            continue;
        }
        ASSERT_TRUE(match) << c.game.dump();
        EXPECT_EQ(match->source, "screenscraper");
        EXPECT_EQ(match->gameId, c.gameId);
        EXPECT_EQ(match->systemId, c.systemId);
        // The platform name comes from the program's own system table, looked up by the system id.
        EXPECT_EQ(match->platform, systems::displayName(c.systemId));
        EXPECT_EQ(match->title, c.title);
        EXPECT_EQ(match->region, "");
    }
}

TEST(ScreenScraperAnswers, TheServiceShapes) {
    const json search = json::parse(test::screenScraperSearchAnswer("https://neoclone.screenscraper.fr"));
    // The pointers refer into `search`, so it has to stay alive and unchanged while `games` is
    // used.
    const std::vector<const json*> games = gamesOf(search);
    // Must be an ASSERT: the next lines index into the vector.
    ASSERT_EQ(games.size(), 3u);
    EXPECT_TRUE(isNotGame(*games[1], kUsFirst));
    const std::optional<Match> sonic = matchFromGame(*games[0], kUsFirst);
    ASSERT_TRUE(sonic);
    EXPECT_EQ(sonic->title, "Sonic the Hedgehog");
    // "wheel(us)" is nine characters long, so only the end of the address is compared and the
    // fixture's host does not matter.
    EXPECT_EQ(sonic->imageUrl.substr(sonic->imageUrl.size() - 9), "wheel(us)");
    const UserCounts counts = readUserCounts(search);
    EXPECT_TRUE(counts.reported);
    EXPECT_EQ(counts.today, 12);
    EXPECT_EQ(counts.max, 20000);
    EXPECT_EQ(counts.koToday, 1);
    EXPECT_EQ(counts.koMax, 2000);

    const json info = json::parse(test::screenScraperInfoAnswer("http://media.test"));
    ASSERT_EQ(gamesOf(info).size(), 1u);
    // The vector is a temporary, but the pointer taken from it stays valid because it points into
    // `info`.
    const std::optional<Match> kart = matchFromGame(*gamesOf(info)[0], {"eu", "us"});
    ASSERT_TRUE(kart);
    EXPECT_EQ(kart->gameId, 2421);
    EXPECT_EQ(kart->systemId, 4);
    EXPECT_EQ(kart->title, "Super Mario Kart <EU>");
    EXPECT_EQ(kart->imageUrl, "http://media.test/medias/4/2421/box2d_eu.png");
    EXPECT_EQ(matchFromGame(*gamesOf(info)[0], {"us"})->imageUrl, "https://screenscraper.fr/medias/4/2421/box2d_us.png");

    // "response" without games: the top level is searched; anything else has none.
    EXPECT_EQ(gamesOf(json::parse(R"({"response":{"jeux":[]},"jeu":{"id":1}})")).size(), 1u);
    // "jeu" has to be an object; an array under that name yields no game.
    EXPECT_EQ(gamesOf(json::parse(R"({"response":{"jeu":[1]}})")).size(), 0u);
    EXPECT_EQ(gamesOf(json::parse(R"([{"jeu":{"id":1}}])")).size(), 0u);
    EXPECT_FALSE(readUserCounts(json::parse(R"({"response":{"jeux":[]}})")).reported);
    // A member of the wrong type still counts as reported; only its counts are missing.
    EXPECT_TRUE(readUserCounts(json::parse(R"({"response":{"ssuser":"x"}})")).reported);
}

}  // namespace
}  // namespace qn::covers
