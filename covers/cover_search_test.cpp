/*
 * Runs searchCovers against fake web services and checks the candidates, the messages, the reach
 * and the requests that went out. The fixture signs in to the providers and prepares their
 * answers; a test then changes a reply, an endpoint or a login, calls search() and reads what the
 * fakes recorded. The last two tests belong together: the second starts the first in a process of
 * its own, where no key can be read.
 */
#include "covers/cover_search.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "covers/test_support/cover_test_fixture.h"
#include "covers/test_support/screenscraper_fixtures.h"
#include "foundation/endpoints.h"
#include "testing/no_keyring_child.h"

namespace qn::covers {
namespace {

using test::jsonReply;
using test::RecordedRequest;

const char* const kScreenScraperSearch = "/api2/jeuRecherche.php";
const std::string kIgdbCovers = "https://images.igdb.com/igdb/image/upload/t_cover_big_2x/";

// Must equal the address steamGridDbGridsAnswer gives the grid with this id, since the tests
// compare whole addresses.
std::string grid(int id) { return "https://cdn2.steamgriddb.com/grid/" + std::to_string(id) + ".png"; }

// Makes one game, Chrono Trigger, known to all the providers. A test that needs another answer
// sets a new reply for the same path after SetUp, and that one then counts.
class CoverSearch : public test::CoverServiceTest {
protected:
    void SetUp() override {
        CoverServiceTest::SetUp();
        signInScreenScraper();
        signInIgdb();
        signInSteamGridDb();
        signInTheGamesDb();
        api.reply(kScreenScraperSearch, jsonReply(test::screenScraperSearchAnswer(media.baseUrl())));
        igdb.reply("/v4/games", jsonReply(test::igdbGamesAnswer()));
        // Every SteamGridDB game has one grid, numbered after it.
        steamGridDb.handle("/api/v2/search/autocomplete/Chrono Trigger",
                           [](const RecordedRequest&) { return jsonReply(test::steamGridDbSearchAnswer(10)); });
        // Ten games have a list although the search reads the first six: a seventh request would
        // be answered and show up as a surplus match. Game 5001 gets grid 50010.
        for (int id = 5001; id <= 5010; ++id) {
            steamGridDb.reply("/api/v2/grids/game/" + std::to_string(id),
                              jsonReply(test::steamGridDbGridsAnswer({{id * 10, 1}})));
        }
        // Pairs of grid id and score, deliberately out of order: with the scores 0, 5, 9 and 1 the
        // best three are grids 3, 2 and 4, and grid 1 drops out.
        steamGridDb.reply("/api/v2/grids/steam/613830",
                          jsonReply(test::steamGridDbGridsAnswer({{1, 0}, {2, 5}, {3, 9}, {4, 1}})));
        theGamesDb.reply("/v1.1/Games/ByGameName", jsonReply(test::theGamesDbAnswer()));
    }

    // The query and the default Steam id carry blanks around them, so the searches also show that
    // both are trimmed. messages is not cleared here; a test that searches twice with the same
    // list has to do that.
    std::vector<Match> search(std::vector<std::string>& messages, std::optional<int32_t> systemId = 4,
                              const std::string& steamAppId = " 613830 ", const std::vector<std::string>& slugs = {}) {
        // searchCovers adds to the reach it is given, so what an earlier search learnt would
        // otherwise count for this one.
        reach = {};
        return searchCovers("  Chrono Trigger ", systemId, slugs, steamAppId, "", messages, reach);
    }

    // One string per match, so that a single comparison covers the order, the source and the
    // address.
    static std::vector<std::string> sources(const std::vector<Match>& matches) {
        std::vector<std::string> list;
        for (const Match& match : matches) list.push_back(match.source + " " + match.imageUrl);
        return list;
    }

    Reach reach;  // of the last search()
};

TEST_F(CoverSearch, EveryProviderInItsOrder) {
    // ScreenScraper knows the game only without the system.
    api.reply(kScreenScraperSearch, {jsonReply(R"({"response":{"jeux":[]}})"),
                                     jsonReply(test::screenScraperSearchAnswer(media.baseUrl()))});
    std::vector<std::string> messages;
    const std::vector<Match> found = search(messages);
    // The text after << is evaluated only when the check fails, and then front() has an element to
    // return.
    EXPECT_TRUE(messages.empty()) << messages.front();

    const std::vector<RecordedRequest> screenScraper = api.requests();
    // ASSERT, because the entries are indexed next. The empty first answer is what sets off the
    // second request, the one without a system.
    ASSERT_EQ(screenScraper.size(), 2u);
    EXPECT_EQ(screenScraper[0].param("systemeid"), "4");
    EXPECT_EQ(screenScraper[1].param("systemeid"), "");
    EXPECT_EQ(screenScraper[1].param("recherche"), "Chrono Trigger") << "the query is trimmed";
    // System 4 is translated for each service: platforms 19 and 58 for IGDB, 6 for TheGamesDB.
    EXPECT_NE(igdb.requests()[0].body.find("where platforms = (19,58);"), std::string::npos);
    EXPECT_EQ(theGamesDb.requests()[0].param("filter[platform]"), "6");
    EXPECT_EQ(theGamesDb.requests()[0].param("include"), "boxart,platform");

    // ScreenScraper's image addresses depend on where the media fake listens, so they are taken
    // from the result instead of spelled out. Comparing with the full list further down still
    // proves that these two come first.
    std::vector<std::string> expected;
    for (const Match& match : found) {
        if (match.source == "screenscraper") expected.push_back("screenscraper " + match.imageUrl);
    }
    ASSERT_EQ(expected.size(), 2u);
    // IGDB: the game's cover, then the localized covers that differ from it.
    expected.push_back("igdb " + kIgdbCovers + "co1wyy.jpg");
    expected.push_back("igdb " + kIgdbCovers + "co2jp1.jpg");
    expected.push_back("igdb " + kIgdbCovers + "co3us1.jpg");
    // SteamGridDB: the Steam app's best three, then one grid for each of the first six games.
    for (int id : {3, 2, 4}) expected.push_back("steamgriddb " + grid(id));
    for (int id = 5001; id <= 5006; ++id) expected.push_back("steamgriddb " + grid(id * 10));
    expected.push_back("thegamesdb https://cdn.thegamesdb.net/images/original/boxart/front/1-1.jpg");
    expected.push_back("thegamesdb https://cdn.thegamesdb.net/images/original/boxart/front/2-1.jpg");
    EXPECT_EQ(sources(found), expected);
    EXPECT_EQ(steamGridDb.requests().size(), 8u) << "one Steam grid list, the name search, six grid lists";

    const auto at = [&](size_t index) { return found[index]; };
    // Positions in the list just compared: 0 and 1 are ScreenScraper's, 2 to 4 IGDB's, 5 to 7 the
    // Steam app's, 8 to 13 the games found by name, 14 and 15 TheGamesDB's.
    const size_t igdbFirst = 2;
    EXPECT_EQ(at(igdbFirst).gameId, 1279);
    EXPECT_EQ(at(igdbFirst).platform, "Super Nintendo Entertainment System");
    EXPECT_EQ(at(igdbFirst).title, "Chrono Trigger");
    EXPECT_EQ(at(igdbFirst).region, "");
    EXPECT_EQ(at(igdbFirst + 1).title, "Kurono Torigaa");
    EXPECT_EQ(at(igdbFirst + 1).platform, "");
    EXPECT_EQ(at(igdbFirst + 1).region, "jp");
    EXPECT_EQ(at(igdbFirst + 2).title, "Chrono Trigger") << "a localization without a name: the game's";
    EXPECT_EQ(at(igdbFirst + 2).region, "us");
    const Match steamApp = at(5);
    EXPECT_EQ(steamApp.gameId, 3) << "the grid's id";
    EXPECT_EQ(steamApp.platform, "Steam");
    EXPECT_EQ(steamApp.title, "Chrono Trigger");
    const Match named = at(8);
    // A match found by name carries the id of the game, not that of its grid 50010; the Steam
    // app's match above carries the grid's.
    EXPECT_EQ(named.gameId, 5001);
    EXPECT_EQ(named.title, "Chrono Trigger");
    EXPECT_EQ(named.platform, "");
    const Match box = found.back();
    EXPECT_EQ(box.gameId, 2);
    EXPECT_EQ(box.platform, "Super Nintendo (SNES)");
    EXPECT_EQ(box.title, "Chrono Trigger");
    EXPECT_EQ(box.region, "eu");
    for (const Match& match : found) {
        // The other providers leave systemId at 0 although the search was for system 4.
        if (match.source != "screenscraper") {
            EXPECT_EQ(match.systemId, 0) << match.imageUrl;
        }
    }
}

// The other arguments are all filled in, so the blank query alone must stop the search. It returns
// before the first provider is looked at, which leaves messages and reach as they were.
TEST_F(CoverSearch, ABlankQuerySendsNothing) {
    std::vector<std::string> messages;
    EXPECT_TRUE(searchCovers(" \t ", 4, {"nintendo_ds"}, "620", "us", messages, reach).empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(reach.answered || reach.unreachable);
    for (const test::FakeWebService* service : {&api, &twitch, &igdb, &steamGridDb, &theGamesDb}) {
        EXPECT_TRUE(service->requests().empty());
    }
}

// "No cover provider could be reached" only when a request went out and no service answered: a
// provider that is not set up sends nothing, and an error answer is an answer. A service that
// cannot be reached is one whose address refuses connections.
TEST_F(CoverSearch, NothingIsReachedOnlyWhenRequestsWentOutAndNoServiceAnswered) {
    // prepare, when set, changes replies or logins first; then the endpoints named in down are
    // pointed at an address that refuses connections.
    struct Case {
        const char* what;
        std::vector<const char*> down;
        std::function<void()> prepare;
        bool nothingReached;
    };
    const std::vector<const char*> all = {"screenscraper", "twitch", "igdb", "steamgriddb", "thegamesdb"};
    const Case cases[] = {
        {"every service answers", {}, nullptr, false},
        {"every service is down", all, nullptr, true},
        {"only TheGamesDB answers, with an error",
         {"screenscraper", "twitch", "igdb", "steamgriddb"},
         [this] { theGamesDb.reply("/v1.1/Games/ByGameName", jsonReply("{}", 500)); },
         false},
        {"ScreenScraper is not set up and the others are down",
         all,
         [] {
             // ASSERT leaves only this lambda, not the test, so the round would go on after a
             // failure here. With a blank developer login ScreenScraper sends nothing, and the
             // failed requests of the others alone make nothingReached true.
             std::string why;
             ASSERT_TRUE(metadata::setScreenScraperDevLogin("", "", why)) << why;
         },
         true},
        {"nothing is set up", all, [] { signOut(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // every provider set up and answering again
        if (c.prepare) c.prepare();
        // The overrides have to last until search() returns. They end with this round, before the
        // next one calls SetUp again.
        std::vector<std::unique_ptr<test::ScopedEnvironment>> down;
        for (const char* name : c.down) {
            down.push_back(std::make_unique<test::ScopedEnvironment>(endpointVariable(name), "http://127.0.0.1:1"));
        }
        std::vector<std::string> messages;
        search(messages);
        EXPECT_EQ(reach.nothingReached(), c.nothingReached);
    }
}

// A provider that could not be asked says so in its one note, with the cause.
TEST_F(CoverSearch, AProviderThatCouldNotBeReachedSaysWhy) {
    struct Case {
        const char* endpoint;
        const char* note;
    };
    // Port 1 on the loopback address refuses the connection, and .invalid is a reserved domain
    // that does not resolve, so both causes arise without a real host. searchCovers puts this text
    // in place of the provider's own words.
    const Case cases[] = {
        {"http://127.0.0.1:1", "SteamGridDB could not be reached: connection refused."},
        {"http://quarn-no-such-host.invalid", "SteamGridDB could not be reached: server name not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        test::ScopedEnvironment down(endpointVariable("steamgriddb"), c.endpoint);
        std::vector<std::string> messages;
        EXPECT_FALSE(search(messages).empty()) << "the others still answer";
        EXPECT_EQ(messages, std::vector<std::string>{c.note});
        // One provider that is down does not make the search unreached while others answer.
        EXPECT_FALSE(reach.nothingReached());
    }
}

TEST_F(CoverSearch, WithoutASystemOnlyIgdbIsNarrowedByTheEmulatorsPlatforms) {
    std::vector<std::string> messages;
    // The slug nintendo_ds becomes platform 20 for IGDB, while TheGamesDB gets no filter at all.
    // The empty Steam id means that no Steam grid list is requested.
    search(messages, std::nullopt, "", {"nintendo_ds"});
    EXPECT_NE(igdb.requests()[0].body.find("where platforms = (20);"), std::string::npos);
    EXPECT_EQ(theGamesDb.requests()[0].target.find("filter"), std::string::npos);
    EXPECT_EQ(api.requests().size(), 1u) << "no second ScreenScraper search without a system";
    EXPECT_EQ(steamGridDb.requests(std::string("/api/v2/grids/steam/613830")).size(), 0u);
}

// Four providers fail in four ways: a server error, a pause set beforehand, a refused key and a
// bad gateway. The expected messages stand in the order the providers are asked.
TEST_F(CoverSearch, OneMessagePerFailingProvider) {
    api.reply(kScreenScraperSearch, jsonReply("", 500));
    // The pause is in force before the search, so IGDB's message comes from it and no request goes
    // out, as the empty request list below shows.
    block(Provider::IGDB, kStartTime + 30, "rate limit (4 requests per second)");
    std::string why;
    // The key SteamGridDB knows is another one.
    signInSteamGridDb("the right key");
    // Has to come after the sign-in: it replaces the stored key, which then no longer matches the
    // one the fake accepts.
    ASSERT_TRUE(metadata::setSteamGridDbApiKey("an old key", why)) << why;
    theGamesDb.reply("/v1.1/Games/ByGameName", jsonReply("", 502));

    std::vector<std::string> messages;
    EXPECT_TRUE(search(messages).empty());
    EXPECT_EQ(messages, (std::vector<std::string>{"ScreenScraper HTTP 500", "IGDB is rate limited right now.",
                                                  "SteamGridDB rejected the API key.", "TheGamesDB HTTP 502"}));
    EXPECT_TRUE(igdb.requests().empty());
    const std::vector<RecordedRequest> steam = steamGridDb.requests();
    ASSERT_EQ(steam.size(), 2u) << "the Steam grid list and the name search, both refused";
    EXPECT_EQ(steam[0].path, "/api/v2/grids/steam/613830");
    // A refused key does not pause the provider the way a rate limit does.
    EXPECT_TRUE(isAvailable(Provider::SteamGridDB));
}

TEST_F(CoverSearch, ASteamGridDbPauseMidwayKeepsWhatCameBefore) {
    // The lists of 5001 and 5002 have been read by the time this one answers 429, so grids 50010
    // and 50020 remain in the result.
    steamGridDb.reply("/api/v2/grids/game/5003", jsonReply("", 429));
    std::vector<std::string> messages;
    const std::vector<Match> found = search(messages, 4, "");
    // A provider cut short with candidates in hand leaves no message; the pause shows only in its
    // quota status.
    EXPECT_TRUE(messages.empty());
    std::vector<std::string> grids;
    for (const Match& match : found) {
        if (match.source == "steamgriddb") grids.push_back(match.imageUrl);
    }
    EXPECT_EQ(grids, (std::vector<std::string>{grid(50010), grid(50020)}));
    EXPECT_EQ(steamGridDb.requests().size(), 4u) << "the name search and three grid lists; the rest is not sent";
    // This 429 pauses SteamGridDB for 60 seconds, counted from kStartTime.
    EXPECT_EQ(quotaStatus(Provider::SteamGridDB).blockedUntil, kStartTime + 60);
    EXPECT_EQ(found.back().source, "thegamesdb") << "the next provider is still asked";
}

TEST_F(CoverSearch, ProvidersWithoutKeysAreSkipped) {
    signOut();
    std::vector<std::string> messages;
    EXPECT_TRUE(search(messages).empty());
    // searchCovers passes over unconfigured providers in silence unless their search part asks to
    // run anyway. ScreenScraper's does, so its reason is the one message.
    ASSERT_EQ(messages.size(), 1u) << "ScreenScraper says why it is not configured";
    EXPECT_EQ(messages[0], metadata::screenScraperStatus().reason);

    signInScreenScraper();
    // searchCovers appends to the list, so the note of the first search would still be in it.
    messages.clear();
    const std::vector<Match> found = search(messages);
    EXPECT_TRUE(messages.empty());
    ASSERT_FALSE(found.empty());
    for (const Match& match : found) EXPECT_EQ(match.source, "screenscraper");
    for (const test::FakeWebService* service : {&twitch, &igdb, &steamGridDb, &theGamesDb}) {
        EXPECT_TRUE(service->requests().empty());
    }
}

// The Steam id becomes part of the request path, where "/../../search" would lead to another
// endpoint. Such an id is dropped without a message.
TEST_F(CoverSearch, AStrangeSteamAppIdIsNotSent) {
    std::vector<std::string> messages;
    search(messages, 4, "613830/../../search");
    EXPECT_TRUE(messages.empty());
    for (const RecordedRequest& request : steamGridDb.requests()) {
        EXPECT_EQ(request.path.find("/grids/steam/"), std::string::npos) << request.target;
    }
}

// Tells the child process apart from an ordinary run, in which ChildProcess skips itself.
const char* const kSearchNoKeyringFlag = "QUARN_TEST_COVER_SEARCH_NO_KEYRING";

// In a process of its own that reaches no keyring (started by the test below): no key can be
// read, so only ScreenScraper is asked, and it says why it sends nothing.
TEST(CoverSearchWithoutKeyring, ChildProcess) {
    if (!std::getenv(kSearchNoKeyringFlag)) GTEST_SKIP() << "runs only inside the no-keyring child process";
    std::vector<test::FakeWebService> services(5);
    const char* const names[] = {"screenscraper", "twitch", "igdb", "steamgriddb", "thegamesdb"};
    std::vector<std::unique_ptr<test::ScopedEnvironment>> endpoints;
    for (size_t i = 0; i < services.size(); ++i) {
        // names[i] goes with services[i]. With the endpoints redirected, a request sent by mistake
        // is recorded by a fake instead of reaching the real service.
        endpoints.push_back(std::make_unique<test::ScopedEnvironment>(endpointVariable(names[i]), services[i].baseUrl()));
    }
    // These two ids come from the settings, so the logins are begun but lack their secret part.
    // ScreenScraper's message must therefore name the keyring.
    Settings::instance().set("Metadata.ScreenScraper.DevID", "devel");
    Settings::instance().set("Metadata.IGDB.ClientID", "quarn-client");

    std::vector<std::string> messages;
    Reach reach;
    EXPECT_TRUE(searchCovers("Chrono Trigger", 4, {}, "613830", "", messages, reach).empty());
    EXPECT_FALSE(reach.answered || reach.unreachable);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("keyring"), std::string::npos) << messages[0];
    for (const test::FakeWebService& service : services) EXPECT_TRUE(service.requests().empty());
}

TEST(CoverSearchWithoutKeyring, OnlyScreenScraperSaysWhyAndNothingIsSent) {
    test::NoKeyringChild child;
    // The first argument is the suite and test name of the child; it has to follow when either is
    // renamed.
    EXPECT_TRUE(child.run("CoverSearchWithoutKeyring.ChildProcess", kSearchNoKeyringFlag)) << child.log();
}

}  // namespace
}  // namespace qn::covers
