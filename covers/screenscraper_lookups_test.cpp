#include "covers/screenscraper_lookups.h"

#include <gtest/gtest.h>

#include <fstream>

#include "covers/test_support/cover_test_fixture.h"
#include "covers/test_support/screenscraper_fixtures.h"
#include "testing/temp_dir.h"

namespace qn::covers {
namespace {

using test::jsonReply;
using test::RecordedRequest;

// The part of a request after the logins.
std::string ownParameters(const RecordedRequest& request) {
    // The last login parameter of a signed-in request, in its encoded form; what the lookup adds
    // itself follows it. It has to agree with the login that signInScreenScraper sets.
    const std::string logins = "&sspassword=user%20pw%261";
    const size_t at = request.target.find(logins);
    // A request without the login is returned whole, so a failed comparison shows all that was
    // sent.
    return at == std::string::npos ? request.target : request.target.substr(at + logins.size());
}

// Both ids are written as JSON strings, not numbers, so the lookups must read them from text. The
// name goes in unescaped and must hold no quote or backslash.
std::string gameJson(int id, int system, const std::string& name) {
    return R"({"id":")" + std::to_string(id) + R"(","systeme":{"id":")" + std::to_string(system) +
           R"("},"noms":[{"region":"wor","text":")" + name + R"("}]})";
}

class ScreenScraperLookups : public test::CoverServiceTest {
protected:
    void SetUp() override {
        CoverServiceTest::SetUp();
        // Without a signed-in user the requests would lack the parameter that ownParameters looks
        // for.
        signInScreenScraper();
    }
    Reach reach;
};

TEST_F(ScreenScraperLookups, TextSearch) {
    LookupFailure failure = LookupFailure::Failed;
    std::string why;
    EXPECT_TRUE(searchScreenScraper("  \t", std::nullopt, "", failure, why).empty());
    EXPECT_TRUE(api.requests().empty()) << "a blank query sends nothing";
    EXPECT_EQ(failure, LookupFailure::NotAsked);

    api.reply("/api2/jeuRecherche.php", jsonReply(test::screenScraperSearchAnswer(media.baseUrl())));
    std::vector<Match> found = searchScreenScraper(" Sonic the Hedgehog (USA) ", 1, "", failure, why);
    // The blanks around the query are gone, but the region tag stays part of the searched text.
    EXPECT_EQ(ownParameters(api.requests()[0]), "&recherche=Sonic%20the%20Hedgehog%20%28USA%29&systemeid=1");
    ASSERT_EQ(found.size(), 2u) << "the entry that is no game is left out, other systems stay";
    EXPECT_EQ(found[0].title, "Sonic the Hedgehog") << "the tag's region names it";
    EXPECT_EQ(found[0].gameId, 3);
    EXPECT_EQ(found[0].systemId, 1);
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means the address
    // begins with this prefix.
    EXPECT_EQ(found[0].imageUrl.rfind(media.url("/api2/mediaJeu.php?"), 0), 0u);
    EXPECT_EQ(found[1].systemId, 2);

    found = searchScreenScraper("Sonic the Hedgehog (USA)", std::nullopt, "wor", failure, why);
    EXPECT_EQ(found[0].title, "Sonic The Hedgehog") << "the hint beats the tag";
    // The second request of this test, as the blank query sent none. Without a system there is no
    // systemeid parameter.
    EXPECT_EQ(ownParameters(api.requests()[1]), "&recherche=Sonic%20the%20Hedgehog%20%28USA%29");

    api.reply("/api2/jeuRecherche.php", jsonReply("{}", 429));
    // A fresh string, so that the text can come from no earlier call.
    std::string error;
    EXPECT_TRUE(searchScreenScraper("Sonic", std::nullopt, "", failure, error).empty());
    EXPECT_EQ(error, "ScreenScraper HTTP 429");
    EXPECT_EQ(failure, LookupFailure::Failed) << "a refusal status is an answer";
}

TEST_F(ScreenScraperLookups, TitleLookupSearchesWithTheSystemThenWithout) {
    // On system 13 nothing is found by name; without a system, "Metroid Prime" finds the equal
    // title on system 2 beside a near one on 13, and "Metroid" the equal title on 13.
    api.handle("/api2/jeuRecherche.php", [](const RecordedRequest& request) {
        // param gives the decoded value, so the query is compared with plain text, and a parameter
        // that was not sent reads as empty.
        const std::string query = request.param("recherche");
        std::string games;
        if (request.param("systemeid").empty() && query == "Metroid Prime") {
            games = gameJson(10, 2, "Metroid Prime") + "," + gameJson(11, 13, "Metroid Prime Hunters");
        } else if (request.param("systemeid").empty() && query == "Metroid") {
            games = gameJson(12, 13, "Metroid Prime") + "," + gameJson(13, 2, "Metroid Prime");
        }
        // For other requests games is still empty, which makes this a proper answer with an empty
        // list, not a failed request.
        return jsonReply(R"({"response":{"jeux":[)" + games + "]}}");
    });
    // The title gives two shorter queries, and two passes make four requests. The third brings the
    // accepted title on system 2, which is not taken while system 13 is wanted; the fourth brings
    // it on 13 as game 12.
    const std::optional<Match> found = findScreenScraperByTitle("Metroid Prime: Echoes", 13, false, reach);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->gameId, 12);
    std::vector<std::string> asked;
    for (const RecordedRequest& request : api.requests()) asked.push_back(ownParameters(request));
    // The order matters as much as the number: both queries go out with the system before either
    // goes out without it.
    EXPECT_EQ(asked, (std::vector<std::string>{"&recherche=Metroid%20Prime&systemeid=13", "&recherche=Metroid&systemeid=13",
                                               "&recherche=Metroid%20Prime", "&recherche=Metroid"}));

    api.forgetRequests();
    // The games that the wider pass would find exist in the handler, so an empty result shows that
    // this pass was not made.
    EXPECT_FALSE(findScreenScraperByTitle("Metroid Prime: Echoes", 13, true, reach));
    EXPECT_EQ(api.requests().size(), 2u) << "same system only: one pass";

    api.forgetRequests();
    const std::optional<Match> anySystem = findScreenScraperByTitle("Metroid Prime: Echoes", std::nullopt, false, reach);
    ASSERT_TRUE(anySystem);
    // Game 10 comes with the first query, which ends the lookup after one request.
    EXPECT_EQ(anySystem->gameId, 10) << "without a system the first accepted title";
    EXPECT_FALSE(findScreenScraperByTitle("Tetris", 1, false, reach)) << "no shorter names to try";
    // That one request belongs to the lookup before; "Tetris" added none.
    EXPECT_EQ(api.requests().size(), 1u);
}

TEST_F(ScreenScraperLookups, GameInformationByIds) {
    api.reply("/api2/jeuInfos.php", jsonReply(test::screenScraperInfoAnswer(media.baseUrl())));
    std::optional<Match> found = screenScraperGameInfo(2421, 4, "Kart", "eu", reach);
    ASSERT_TRUE(found);
    EXPECT_EQ(ownParameters(api.requests()[0]), "&gameid=2421&systemeid=4");
    EXPECT_EQ(found->title, "Super Mario Kart <EU>");
    // The hint "eu" shows in both the name and the chosen image.
    EXPECT_EQ(found->imageUrl, media.url("/medias/4/2421/box2d_eu.png"));

    // A game without ids of its own, and named as no game: still the requested game.
    api.reply("/api2/jeuInfos.php",
              jsonReply(R"({"response":{"jeu":{"notgame":true,"medias":[{"type":"wheel","url":"https://m/w.png"}]}}})"));
    // The entry has no name, so the title is the fallback, and the ids are those of the call. Its
    // one image, a wheel, still becomes the image address.
    found = screenScraperGameInfo(77, 3, "Fallback Title", "", reach);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, "screenscraper");
    EXPECT_EQ(found->gameId, 77);
    EXPECT_EQ(found->systemId, 3);
    EXPECT_EQ(found->title, "Fallback Title");
    EXPECT_EQ(found->imageUrl, "https://m/w.png");

    api.reply("/api2/jeuInfos.php", jsonReply(R"({"response":{"jeux":[]}})"));
    // The requested ids stand in for missing ones only when the answer holds an entry at all; an
    // empty list gives no value.
    EXPECT_FALSE(screenScraperGameInfo(77, 3, "Fallback Title", "", reach));
}

TEST_F(ScreenScraperLookups, GameInformationByRomFile) {
    test::TempDir dir;
    const std::string rom = dir.file("Super Mario Kart (Europe).sfc");
    // Nine bytes, hence romtaille=9 below. This text is the customary check input for CRC-32,
    // whose sum is CBF43926.
    test::writeTestFile(rom, "123456789");
    // The search answer is served for the ROM lookup on purpose: it has several entries, so the
    // choice among them is tested as well.
    api.reply("/api2/jeuInfos.php", jsonReply(test::screenScraperSearchAnswer(media.baseUrl())));

    std::optional<Match> found = screenScraperRomInfo(rom, 4, "", true, reach);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->gameId, 3) << "the first entry that is a game";
    EXPECT_EQ(ownParameters(api.requests()[0]),
              "&systemeid=4&romnom=Super%20Mario%20Kart%20%28Europe%29.sfc&romtaille=9&romtype=rom"
              "&md5=25f9e794323b453885f5181f1b624d0b&crc=CBF43926&sha1=f7c3bc1d808e04732adf679965ccc34ca7ae3441");
    ASSERT_TRUE(screenScraperRomInfo(rom, 4, "", false, reach));
    // Without hashes the request ends after romtype, with no empty hash parameters.
    EXPECT_EQ(ownParameters(api.requests()[1]),
              "&systemeid=4&romnom=Super%20Mario%20Kart%20%28Europe%29.sfc&romtaille=9&romtype=rom");

    EXPECT_FALSE(screenScraperRomInfo(dir.file("missing.sfc"), 4, "", false, reach));
    EXPECT_EQ(api.requests().size(), 2u) << "a file that cannot be sized sends nothing";

    // 64 MiB is hashed; one byte more is not, and then nothing is sent.
    const std::string big = dir.file("big.iso");
    for (uint64_t size : {kLargestHashedRom, kLargestHashedRom + 1}) {
        // Seeking to size - 1 and writing one byte gives a file of exactly that size without
        // writing the rest. Truncating starts it afresh for the second size.
        std::ofstream(big, std::ios::binary | std::ios::trunc).seekp(static_cast<std::streamoff>(size - 1)).put('\0');
        api.forgetRequests();
        const bool hashed = size == kLargestHashedRom;
        EXPECT_EQ(screenScraperRomInfo(big, 1, "", true, reach).has_value(), hashed) << size;
        // The count tells a lookup that was refused before sending from one that was answered
        // without a game.
        ASSERT_EQ(api.requests().size(), hashed ? 1u : 0u) << size;
        if (hashed) {
            EXPECT_EQ(api.requests()[0].param("romtaille"), std::to_string(size));
            EXPECT_FALSE(api.requests()[0].param("crc").empty());
        }
    }
    api.forgetRequests();
    // The loop leaves the file one byte over the limit, at 67108865 bytes. That does not matter
    // here, since without hashes the content is never read.
    EXPECT_TRUE(screenScraperRomInfo(big, 1, "", false, reach)) << "by name and size the large file is still looked up";
    EXPECT_EQ(api.requests()[0].param("md5"), "");
}

TEST(Crc32, IsTheStandardOneInUpperCaseHex) {
    EXPECT_EQ(crc32Hex("123456789"), "CBF43926");
    // No input bytes: the start value itself, padded to eight digits.
    EXPECT_EQ(crc32Hex(""), "00000000");
    // The length is given because a string built from the bare literal would end at the zero byte
    // and be empty.
    EXPECT_EQ(crc32Hex(std::string("\0", 1)), "D202EF8D");
}

}  // namespace
}  // namespace qn::covers
