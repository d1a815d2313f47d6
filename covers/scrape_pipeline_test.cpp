/*
 * Runs scrapeOneGame against fake web services and a test store, then checks three things: what
 * was written into the game, which requests went out, and what the call returned. Most tests sign
 * in to some services, add a game, register replies, scrape, and read the game back with stored().
 * Signing in decides which services take part, so a provider left signed out is a way to keep it
 * out of a case. Table-driven tests run their rows against one fixture, so a row uses its own game
 * id or resets request logs, quotas and logins before it starts.
 */
#include "covers/scrape_pipeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "covers/igdb_client.h"
#include "covers/image_download.h"
#include "covers/quotas.h"
#include "covers/test_support/scrape_test_fixture.h"
#include "foundation/metadata_settings.h"
#include "foundation/text.h"
#include "library/model/test_support/seed.h"

namespace qn::covers {
namespace {

using test::jsonReply;
using test::RecordedRequest;
using test::Reply;

const char* const kIgdbGames = "/v4/games";
const char* const kTgdb = "/v1.1/Games/ByGameName";
// The covers of the IGDB games answer; which one fits depends on the region order.
const char* const kIgdbCoverPaths[] = {"/igdb/image/upload/t_cover_big_2x/co1wyy.jpg",
                                   "/igdb/image/upload/t_cover_big_2x/co2jp1.jpg",
                                   "/igdb/image/upload/t_cover_big_2x/co3us1.jpg"};

// Games in these tests that name the emulator "snes" get ScreenScraper system 4 from it, which is
// the system most ScreenScraper replies here carry. A game without an emulator has no system, and
// its search can return results from several.
class ScrapePipeline : public test::ScrapeTest {
protected:
    // The base class goes first because the emulator is seeded into the store it provides.
    void SetUp() override {
        ScrapeTest::SetUp();
        test::seed(store, Emulator{.id = "snes", .name = "Emulator snes", .screenScraperSystemId = 4});
    }

    // Set, at or after the start of the test (the clock moves with the clients' pacing waits).
    static bool stamped(const std::optional<double>& time) { return time && *time >= kStartTime; }

    // Starts with empty refusal flags on each call, so a login refused in one scrape cannot
    // silence a provider in the next. Tests about a whole run call scrapeOneGame themselves with
    // one shared RejectedProviders.
    bool scrape(const std::string& id) {
        RejectedProviders rejected;
        return scrapeOneGame(id, rejected);
    }

    // The IGDB games answer, whose Chrono Trigger cover the media fake serves.
    void igdbFindsChronoTrigger() {
        signInIgdb();
        for (const char* cover : kIgdbCoverPaths) servedCover(cover);
        igdb.reply(kIgdbGames, jsonReply(test::igdbGamesAnswer()));
    }

    // Cuts the six characters of directory in front of the file name, leaving for example
    // "jeuInfos.php", so that a row can list the expected calls in order. A path shorter than six
    // characters would make substr throw.
    static std::vector<std::string> screenScraperFiles(const std::vector<RecordedRequest>& requests) {
        std::vector<std::string> files;
        for (const RecordedRequest& request : requests) files.push_back(request.path.substr(6));
        return files;
    }
};

// Each row takes one route to a match, or past ScreenScraper, and fixes the exact sequence of
// ScreenScraper calls. A changed order of lookups therefore fails here even when the resulting
// game is the same.
TEST_F(ScrapePipeline, EachWayScreenScraperFindsTheGame) {
    struct Case {
        const char* what;
        std::function<void(Game&)> setUp;
        std::function<Reply(const RecordedRequest&)> search;
        std::function<Reply(const RecordedRequest&)> info;
        // Checked twice below: by IGDB's request log and by igdbCheckedAt, which
        // askFallbackProviders sets once the provider was asked.
        bool otherProvidersAsked;
        const char* title;  // after the scrape
        std::optional<int32_t> gameId;
        const char* source;
        std::vector<std::string> requests;  // ScreenScraper files asked, in order
    };
    const std::string cover = "/medias/game.png";
    const Case cases[] = {
        {"pinned ids without an image: the others are asked and the title is taken unchecked",
         [](Game& g) {
             // Ids already in the game make the match "pinned", and such a match renames without
             // comparing titles, so even "Kurono Torigaa" replaces "Chrono Trigger". The reply has
             // no image, so IGDB is asked, but it supplies just the cover: writeFindings looks at
             // a fallback's title when ScreenScraper gave no match.
             g.screenScraperGameId = 70;
             g.screenScraperSystemId = 4;
         },
         nullptr, [&](const RecordedRequest&) { return jsonReply(infoAnswer(screenScraperGame(70, 4, "Kurono Torigaa"))); },
         true, "Kurono Torigaa", 70, "igdb", {"jeuInfos.php"}},
        {"found by hash: a title differing in letter case only is taken",
         [](Game& g) {
             // writeFindings compares titles exactly, so a difference in letter case counts as a
             // new title. The ROM file is written because there must be bytes to hash; rows that
             // leave it out go straight to the search.
             g.title = "chrono TRIGGER";
             test::writeTestFile(g.romPath, "rom bytes");
         },
         nullptr,
         [&](const RecordedRequest& r) {
             // Answers with the game when the request carries an md5 and with nothing otherwise,
             // so the row passes through the hash lookup alone.
             return jsonReply(r.param("md5").empty() ? nothingFound()
                                                     : infoAnswer(screenScraperGame(71, 4, "Chrono Trigger", cover)));
         },
         false, "Chrono Trigger", 71, "screenscraper", {"jeuInfos.php"}},
        {"found by file name and size: its title is taken unchecked",
         [](Game& g) { test::writeTestFile(g.romPath, "rom bytes"); }, nullptr,
         [&](const RecordedRequest& r) {
             // The reverse of the hash row: the request with an md5 finds nothing and the one
             // without it succeeds, which is why jeuInfos.php is expected twice.
             return jsonReply(r.param("md5").empty() ? infoAnswer(screenScraperGame(72, 4, "Chrono Trigger 2", cover))
                                                     : nothingFound());
         },
         false, "Chrono Trigger 2", 72, "screenscraper", {"jeuInfos.php", "jeuInfos.php"}},
        {"found by search: a title of another instalment keeps the game's title, ids and cover are stored", nullptr,
         [&](const RecordedRequest&) { return jsonReply(searchAnswer({screenScraperGame(73, 4, "Chrono Trigger")})); },
         [&](const RecordedRequest&) {
             // A match from a search must agree with the query on the instalment before it may
             // rename. The query "Chrono Trigger" and the answer "Chrono Trigger 2: Crimson
             // Echoes" disagree, so the title stays, while id 73 and the cover are stored
             // regardless.
             return jsonReply(infoAnswer(screenScraperGame(73, 4, "Chrono Trigger 2: Crimson Echoes", cover)));
         },
         false, "Chrono Trigger", 73, "screenscraper", {"jeuRecherche.php", "jeuInfos.php"}},
        {"found by search: an agreeing title renames the game", [](Game& g) { g.title = "chrono trigger"; },
         [&](const RecordedRequest&) { return jsonReply(searchAnswer({screenScraperGame(74, 4, "Chrono Trigger")})); },
         [&](const RecordedRequest&) { return jsonReply(infoAnswer(screenScraperGame(74, 4, "Chrono Trigger", cover))); },
         false, "Chrono Trigger", 74, "screenscraper", {"jeuRecherche.php", "jeuInfos.php"}},
        {"ScreenScraper paused: straight to the others",
         [](Game&) { block(Provider::ScreenScraper, kStartTime + 600, "too many requests per minute"); }, nullptr,
         nullptr, true, "Chrono Trigger", std::nullopt, "igdb", {}},
        {"the user skipped ScreenScraper for the game: straight to the others",
         [](Game& g) { g.screenScraperSelectionSkipped = true; }, nullptr, nullptr, true, "Chrono Trigger",
         std::nullopt, "igdb", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        signInScreenScraper();
        igdbFindsChronoTrigger();
        // Lifts limits recorded by an earlier row. This has to come before setUp, because the row
        // with ScreenScraper paused sets its block there and would lose it.
        Settings::instance().remove("CoverProviders.QuotaStatus");
        // The logs are emptied so that the request checks below see this row's traffic and nothing
        // from the rows before.
        api.forgetRequests();
        igdb.forgetRequests();
        const std::string id = "g" + std::to_string(++n);
        Game game = addGame({.id = id, .title = "Chrono Trigger", .romPath = "roms/" + id + "/Chrono Trigger.sfc",
                             .emulatorIDString = "snes"});
        // setUp edits a local copy of the game, so the change counts once saveGame has put it into
        // the store, where gatherFacts reads it.
        if (c.setUp) c.setUp(game);
        saveGame(game);
        // A row without a handler gets "nothing found". Registering it explicitly also replaces
        // the handler of the previous row, whose captured answer would otherwise still be served.
        api.handle(kSearch, c.search ? c.search : [](const RecordedRequest&) { return jsonReply(nothingFound()); });
        api.handle(kInfo, c.info ? c.info : [](const RecordedRequest&) { return jsonReply(nothingFound()); });

        EXPECT_TRUE(scrape(id));
        const Game after = stored(id).value();
        EXPECT_EQ(after.title, c.title);
        EXPECT_EQ(after.screenScraperGameId, c.gameId);
        EXPECT_EQ(after.remoteCoverSource, c.source);
        EXPECT_FALSE(after.coverImageURLString.empty());
        // No image lies beside these ROMs, so the downloaded cover must be the single option as
        // well as the chosen cover.
        EXPECT_EQ(after.coverImageOptions, std::vector<std::string>{after.coverImageURLString});
        EXPECT_TRUE(stamped(after.metadataLastFetchAt));
        EXPECT_EQ(!igdb.requests().empty(), c.otherProvidersAsked);
        EXPECT_EQ(after.igdbCheckedAt.has_value(), c.otherProvidersAsked);
        EXPECT_EQ(screenScraperFiles(api.requests()), c.requests);
    }
}

// ScreenScraper is not signed in, so the fallbacks decide alone. They are asked in the order IGDB,
// SteamGridDB, TheGamesDB, and the loop stops at the first hit, after stamping the provider that
// gave it.
TEST_F(ScrapePipeline, WithoutScreenScraperTheOthersAreAskedInTurnUntilOneHasACover) {
    struct Case {
        const char* what;
        std::string igdbAnswer;
        std::string steamGridDbSearch;
        std::string theGamesDbAnswer;
        const char* source;
        // A stamp shows that the provider was asked, not that it had a cover. When SteamGridDB
        // delivers, it is stamped and TheGamesDB is not; IGDB comes first and is stamped in all
        // rows.
        bool steamGridDbStamped;
        bool theGamesDbStamped;
    };
    const std::string gridsAnswer = test::steamGridDbGridsAnswer({{9, 3}}, media.baseUrl());
    const std::string tgdbAnswer = test::theGamesDbAnswer(2981, 0, media.baseUrl());
    const Case cases[] = {
        {"IGDB has it", test::igdbGamesAnswer(), test::steamGridDbSearchAnswer(1), tgdbAnswer, "igdb", false, false},
        {"SteamGridDB has it", "[]", test::steamGridDbSearchAnswer(1), tgdbAnswer, "steamgriddb", true, false},
        {"TheGamesDB has it", "[]", R"({"success":true,"data":[]})", tgdbAnswer, "thegamesdb", true, true},
        {"nobody has it", "[]", R"({"success":true,"data":[]})", R"({"code":200,"data":{"games":[]}})", "", true,
         true},
    };
    signInIgdb();
    signInSteamGridDb();
    signInTheGamesDb();
    for (const char* cover : kIgdbCoverPaths) servedCover(cover);
    servedCover("/grid/9.png");
    servedCover("/images/original/boxart/front/1-1.jpg");
    steamGridDb.reply("/api/v2/grids/game/5001", jsonReply(gridsAnswer));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "o" + std::to_string(++n);
        addGame({.id = id, .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger " + id + "/Chrono Trigger.sfc",
                 .emulatorIDString = "snes"});
        igdb.reply(kIgdbGames, jsonReply(c.igdbAnswer));
        steamGridDb.reply("/api/v2/search/autocomplete/Chrono Trigger", jsonReply(c.steamGridDbSearch));
        theGamesDb.reply(kTgdb, jsonReply(c.theGamesDbAnswer));

        // The row with an empty source finds nothing, and the scrape must return false although
        // the times were written: stamps do not count as a change.
        EXPECT_EQ(scrape(id), *c.source != '\0');
        const Game after = stored(id).value();
        EXPECT_EQ(after.remoteCoverSource, c.source);
        EXPECT_EQ(after.coverImageURLString.empty(), *c.source == '\0');
        EXPECT_TRUE(stamped(after.igdbCheckedAt));
        EXPECT_EQ(after.steamGridDBCheckedAt.has_value(), c.steamGridDbStamped);
        EXPECT_EQ(after.theGamesDBCheckedAt.has_value(), c.theGamesDbStamped);
        EXPECT_TRUE(stamped(after.metadataLastFetchAt)) << "not found is an answer";
    }
    const std::vector<RecordedRequest> tgdb = theGamesDb.requests();
    ASSERT_FALSE(tgdb.empty());
    // The first two rows end before TheGamesDB is reached, so the first logged request belongs to
    // the third row. It shows the platform id worked out from the emulator's system.
    EXPECT_EQ(tgdb[0].param("filter[platform]"), "6") << "the system's TheGamesDB platform";
}

// A search may list one title on several systems. The rows tell apart a choice made by score, a
// choice left to the user, and a tie settled by the automatic setting.
TEST_F(ScrapePipeline, SearchResultsOnSeveralSystems) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> results;  // system, title
        bool autoSelect;
        std::optional<int32_t> pinned;  // the game id looked up, none when the user is asked
    };
    const Case cases[] = {
        {"a clear best score picks the first", {{4, "Secret of Mana DS"}, {5, "The Secret of Mana"}}, false, 1},
        {"equal scores ask the user", {{4, "Secret of Mana DS"}, {5, "Secret of Mana GB"}}, false, std::nullopt},
        {"equal scores, picked automatically", {{4, "Secret of Mana DS"}, {5, "Secret of Mana GB"}}, true, 1},
    };
    signInScreenScraper();
    igdbFindsChronoTrigger();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The queue of open choices outlives a single scrape. Without clearing it, the choice left
        // by the second row would break the third row's check for an empty queue.
        clearConsoleChoices();
        api.forgetRequests();
        igdb.forgetRequests();
        metadata::setAutoSelectAmbiguity(c.autoSelect);
        const std::string id = "s" + std::to_string(++n);
        // No emulator: the game has no system, so the search runs without one.
        addGame({.id = id, .title = "Secret of Mana", .romPath = "roms/" + id + "/Secret of Mana.sfc"});
        // A local image lies beside the ROM so that the row which waits for the user still has a
        // cover to store.
        test::writeTestFile(file("roms/" + id + "/covers/Secret of Mana.png"), png);
        std::vector<std::string> games;
        int gameId = 0;
        // Ids count from 1 within each row, so id 1 means the first listed result.
        for (const auto& [system, title] : c.results) games.push_back(screenScraperGame(++gameId, system, title));
        api.reply(kSearch, jsonReply(searchAnswer(games)));
        // Echoes the requested id back in the game and in its image path, so the id stored
        // afterwards reveals which search result was looked up.
        api.handle(kInfo, [&](const RecordedRequest& r) {
            return jsonReply(infoAnswer(screenScraperGame(std::stoi(r.param("gameid")), 4, "Secret of Mana DS",
                                                          "/medias/" + r.param("gameid") + ".png")));
        });

        scrape(id);
        const Game after = stored(id).value();
        const std::vector<RecordedRequest> infos = api.requests(kInfo);
        const std::vector<ConsoleChoice> choices = pendingConsoleChoices();
        if (c.pinned) {
            ASSERT_EQ(infos.size(), 1u);
            EXPECT_EQ(infos[0].param("gameid"), std::to_string(*c.pinned));
            EXPECT_EQ(after.screenScraperGameId, *c.pinned);
            EXPECT_TRUE(choices.empty());
        } else {
            EXPECT_TRUE(infos.empty());
            ASSERT_EQ(choices.size(), 1u);
            EXPECT_EQ(choices[0].gameId, id);
            EXPECT_EQ(choices[0].query, "Secret of Mana");
            ASSERT_EQ(choices[0].candidates.size(), 2u);
            EXPECT_EQ(choices[0].candidates[1].systemId, 5);
            EXPECT_GT(api.requests(kSearch).size(), 1u) << "the title lookup was tried before asking the user";
            // A queued choice makes scrapeOneGame skip the fallbacks, even though IGDB is signed
            // in and ready to answer.
            EXPECT_TRUE(igdb.requests().empty()) << "nobody else is asked while the user decides";
            EXPECT_FALSE(after.screenScraperGameId);
            EXPECT_EQ(after.coverImageURLString, file("roms/" + id + "/covers/Secret of Mana.png"))
                << "the local cover is still taken";
            EXPECT_TRUE(stamped(after.metadataLastFetchAt));
        }
    }
}

// A provider's lookup by store id runs before its title search, and a hit there ends the asking.
// The id is stored as " 620 " with blanks, and the request must still go to the path ending in
// 620.
TEST_F(ScrapePipeline, ASteamGameAsksForItsAppsGridsFirst) {
    signInSteamGridDb();
    addGame({.id = "steam", .title = "Portal 2", .romPath = "steam://rungameid/620", .librarySourceID = "steam",
             .storefrontGameID = " 620 "});
    steamGridDb.reply("/api/v2/grids/steam/620", jsonReply(test::steamGridDbGridsAnswer({{31, 1}}, media.baseUrl())));
    servedCover("/grid/31.png");

    EXPECT_TRUE(scrape("steam"));
    const std::vector<RecordedRequest> sent = steamGridDb.requests();
    // Exactly one request proves that no title search followed the hit.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/v2/grids/steam/620");
    EXPECT_EQ(stored("steam")->remoteCoverSource, "steamgriddb");
    EXPECT_EQ(stored("steam")->title, "Portal 2") << "a grid carries no title";
}

TEST_F(ScrapePipeline, AUsedUpTheGamesDbIsNotAskedASecondTime) {
    signInTheGamesDb();
    // "Final Fantasy VII Remake" would be asked again as "Final Fantasy VII" when the first
    // search found nothing fitting.
    addGame({.id = "ff", .title = "Final Fantasy VII Remake", .romPath = "roms/Final Fantasy VII Remake.sfc",
             .emulatorIDString = "snes"});
    // The shorter title is tried when a search listed games, none of them fit, and the provider
    // may still be asked. After this 403 no second request may go out.
    theGamesDb.reply(kTgdb, jsonReply(R"({"code":403,"status":"Forbidden","allowance_refresh_timer":60})", 403));
    EXPECT_FALSE(scrape("ff"));
    EXPECT_EQ(theGamesDb.requests().size(), 1u);

    Settings::instance().remove("CoverProviders.QuotaStatus");
    theGamesDb.forgetRequests();
    // This answer lists a game that does not fit "Final Fantasy VII Remake". That is the condition
    // for the retry: no hit, but games listed, and with the quota record removed the provider is
    // available again.
    theGamesDb.reply(kTgdb, jsonReply(test::theGamesDbAnswer(2981, 0, media.baseUrl())));
    scrape("ff");
    ASSERT_EQ(theGamesDb.requests().size(), 2u) << "with allowance left the shorter title is tried";
    EXPECT_TRUE(equalsIgnoreCase(theGamesDb.requests()[1].param("name"), "Final Fantasy VII"));
}

// A refused login is remembered in RejectedProviders for as long as the caller passes the same
// object. Other failures, such as a 500, must not be remembered, so the provider gets another
// chance at the next scrape.
TEST_F(ScrapePipeline, AProviderThatRefusedTheLoginIsNotAskedAgainInTheRun) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool refused;
    };
    const char* const kSteamGridDbSearch = "/api/v2/search/autocomplete/Chrono Trigger";
    const Case cases[] = {
        {"Twitch refuses IGDB's client secret",
         [&] {
             signInIgdb();
             std::string why;
             ASSERT_TRUE(metadata::setIgdbLogin("quarn-client", "wrong", why)) << why;
         },
         true},
        {"IGDB refuses a fresh token too",
         [&] {
             signInIgdb();
             igdb.reply(kIgdbGames, jsonReply("", 401));
         },
         true},
        {"IGDB fails otherwise",
         [&] {
             signInIgdb();
             igdb.reply(kIgdbGames, jsonReply("", 500));
         },
         false},
        {"SteamGridDB refuses the key",
         [&] {
             signInSteamGridDb();
             std::string why;
             ASSERT_TRUE(metadata::setSteamGridDbApiKey("wrong", why)) << why;
         },
         true},
        {"SteamGridDB fails otherwise",
         [&] {
             signInSteamGridDb();
             steamGridDb.reply(kSteamGridDbSearch, jsonReply("", 500));
         },
         false},
    };
    addGame({.id = "ct", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc", .emulatorIDString = "snes"});
    // Twitch is counted along with IGDB because a bad client secret is refused there, when the
    // token is requested, and the attempt might not show up in IGDB's own log.
    const auto sent = [this] { return twitch.requests().size() + igdb.requests().size() + steamGridDb.requests().size(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Signing out leaves the provider arranged by this row as the one taking part. The IGDB
        // session is dropped too, since a token kept from an earlier row would let a wrong secret
        // go unnoticed.
        signOut();
        forgetIgdbSessionForTesting();
        c.arrange();
        // One run of scrapes: the same flags for both.
        RejectedProviders rejected;
        const size_t before = sent();
        scrapeOneGame("ct", rejected);
        const size_t afterFirst = sent();
        EXPECT_GT(afterFirst, before);
        scrapeOneGame("ct", rejected);
        EXPECT_EQ(sent() > afterFirst, !c.refused) << "asked again";
        RejectedProviders nextRun;
        scrapeOneGame("ct", nextRun);
        // For the refused rows the second scrape sent nothing, so any growth since then comes from
        // the fresh flags.
        EXPECT_GT(sent(), afterFirst) << "a new run asks again";
    }
}

// Both covers exist in both rounds; preferScreenScraperCovers alone decides which one
// writeFindings takes first.
TEST_F(ScrapePipeline, TheEmulatorSaysWhetherALocalOrADownloadedCoverLeads) {
    signInScreenScraper();
    test::seed(store, Emulator{.id = "prefers", .name = "Emulator prefers", .preferScreenScraperCovers = true,
                               .screenScraperSystemId = 4});
    for (const char* emulator : {"snes", "prefers"}) {
        SCOPED_TRACE(emulator);
        const std::string id = emulator;
        const std::string local = file("roms/" + id + "/Chrono Trigger.png");
        test::writeTestFile(local, png);
        addGame({.id = id, .title = "Chrono Trigger", .romPath = "roms/" + id + "/Chrono Trigger.sfc",
                 .emulatorIDString = emulator});
        api.reply(kSearch, jsonReply(searchAnswer({screenScraperGame(80, 4, "Chrono Trigger")})));
        api.reply(kInfo, jsonReply(infoAnswer(screenScraperGame(80, 4, "Chrono Trigger", "/medias/80.png"))));

        EXPECT_TRUE(scrape(id));
        const Game after = stored(id).value();
        const std::string downloaded = cacheFilePath(media.url("/medias/80.png"));
        const bool prefers = id == "prefers";
        EXPECT_EQ(after.coverImageURLString, prefers ? downloaded : local);
        // writeFindings inserts the local cover at the front and appends the download, giving
        // local, downloaded. For "prefers" the expected order is the other way round, because
        // normalizeCoverOptions runs after the chosen cover is set and moves it to the front.
        const std::vector<std::string> options =
            prefers ? std::vector<std::string>{downloaded, local} : std::vector<std::string>{local, downloaded};
        EXPECT_EQ(after.coverImageOptions, options);
        EXPECT_EQ(after.remoteCoverSource, "screenscraper");
    }
}

// The first scrape goes through the search and stores id 90, so the second takes the pinned route.
// Nothing it finds differs, so it returns false, yet metadataLastFetchAt still moves on.
TEST_F(ScrapePipeline, ASecondScrapeWithTheSameResultsChangesNothingButTheTime) {
    signInScreenScraper();
    addGame({.id = "same", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc",
             .emulatorIDString = "snes"});
    api.reply(kSearch, jsonReply(searchAnswer({screenScraperGame(90, 4, "Chrono Trigger")})));
    api.reply(kInfo, jsonReply(infoAnswer(screenScraperGame(90, 4, "Chrono Trigger", "/medias/90.png"))));
    EXPECT_TRUE(scrape("same"));
    const Game first = stored("same").value();

    setNow(kStartTime + 100);
    EXPECT_FALSE(scrape("same")) << "pinned now, and everything found again is what the game has";
    Game second = stored("same").value();
    EXPECT_EQ(second.metadataLastFetchAt, kStartTime + 100);
    // The time is the one permitted difference. Levelling it lets the whole game be compared, so
    // an unexpected change in any compared field is caught.
    second.metadataLastFetchAt = first.metadataLastFetchAt;
    EXPECT_EQ(second, first);
}

TEST_F(ScrapePipeline, AFailedDownloadNamesNoSourceAndCountsNoChange) {
    signInScreenScraper();
    // Ids and title already equal what the service returns, which leaves the cover as the only
    // thing that could make the scrape report a change.
    addGame({.id = "dl", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc", .emulatorIDString = "snes",
             .screenScraperGameId = 91, .screenScraperSystemId = 4});
    api.reply(kInfo, jsonReply(infoAnswer(screenScraperGame(91, 4, "Chrono Trigger", "/medias/91.png"))));
    // With a 404 the download yields no local file. writeFindings then ignores the source as well,
    // because remoteCoverSource must name where an existing cover came from.
    media.reply("/medias/91.png", jsonReply("{}", 404));

    EXPECT_FALSE(scrape("dl")) << "no cover arrived, so nothing changed";
    const Game after = stored("dl").value();
    EXPECT_EQ(after.remoteCoverSource, "");
    EXPECT_EQ(after.coverImageURLString, "");
    EXPECT_TRUE(stamped(after.metadataLastFetchAt)) << "the service answered";
}

// Time stamps are set in the scrape's own copy of the game and reach the store when at least one
// service answered. Here the same game is scraped first with none reachable, then with services
// that find nothing.
TEST_F(ScrapePipeline, WhenNoServiceCanBeReachedTheGameIsLeftForTheNextTry) {
    signInScreenScraper();
    signInIgdb();
    addGame({.id = "off", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc", .emulatorIDString = "snes"});
    {
        // Nothing listens on port 1: every request fails without an answer.
        test::ScopedEnvironment apiDown("QUARN_ENDPOINT_SCREENSCRAPER", "http://127.0.0.1:1");
        // IGDB needs a token from Twitch before it can be searched, so taking Twitch away is
        // enough to put IGDB out of reach.
        test::ScopedEnvironment twitchDown("QUARN_ENDPOINT_TWITCH", "http://127.0.0.1:1");
        EXPECT_FALSE(scrape("off"));
    }
    Game after = stored("off").value();
    EXPECT_FALSE(after.metadataLastFetchAt);
    EXPECT_FALSE(after.igdbCheckedAt);

    // Answers of "not found" are answers: the attempt is stamped.
    api.reply(kSearch, jsonReply(nothingFound()));
    igdb.reply(kIgdbGames, jsonReply("[]"));
    EXPECT_FALSE(scrape("off"));
    after = stored("off").value();
    EXPECT_TRUE(stamped(after.metadataLastFetchAt));
    EXPECT_TRUE(stamped(after.igdbCheckedAt));
}

// The game disappears between gatherFacts, which copies it, and writeFindings, which looks it up
// again by id. Writing the copy back without that lookup would restore a game the user deleted.
TEST_F(ScrapePipeline, AGameRemovedDuringTheScrapeIsNotBroughtBack) {
    signInScreenScraper();
    addGame({.id = "gone", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc",
             .emulatorIDString = "snes"});
    api.handle(kSearch, [&](const RecordedRequest&) {
        // The handler can take the store lock because the scrape holds none while it waits for an
        // answer.
        StoreLock lock(store.mutex);
        store.deleteGame("gone");
        return jsonReply(searchAnswer({screenScraperGame(92, 4, "Chrono Trigger")}));
    });
    api.reply(kInfo, jsonReply(infoAnswer(screenScraperGame(92, 4, "Chrono Trigger", "/medias/92.png"))));
    EXPECT_FALSE(scrape("gone"));
    EXPECT_FALSE(stored("gone"));
    // An id that was never in the store ends in gatherFacts, before any service is asked.
    EXPECT_FALSE(scrape("never there"));
}

TEST_F(ScrapePipeline, TheCoverIsDownloadedWithoutHoldingTheLibrary) {
    signInScreenScraper();
    addGame({.id = "slow", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc",
             .emulatorIDString = "snes"});
    api.reply(kSearch, jsonReply(searchAnswer({screenScraperGame(93, 4, "Chrono Trigger")})));
    api.reply(kInfo, jsonReply(infoAnswer(screenScraperGame(93, 4, "Chrono Trigger", "/medias/slow.png"))));
    const std::string cover = media.url("/medias/slow.png");
    Reply held = test::bytesReply(png);
    // Keeps the image reply back until release(), which freezes the scrape in the middle of its
    // download.
    held.hold = true;
    media.reply("/medias/slow.png", held);

    std::future<bool> result = std::async(std::launch::async, [&] { return scrape("slow"); });
    // Waits until the image request has arrived; trying the lock earlier could succeed merely
    // because the download had not begun.
    ASSERT_TRUE(media.waitForRequests("/medias/slow.png", 1));
    {
        // Tries the lock instead of waiting for it, so a scrape that held it would fail the check
        // rather than hang the test. The scope closes before the reply is released, since
        // writeFindings needs this lock and result.get() would otherwise never return.
        StoreLock lock(store.mutex, std::try_to_lock);
        EXPECT_TRUE(lock.ownsLock()) << "the library stays usable while the cover downloads";
    }
    media.release();
    EXPECT_TRUE(result.get());
    EXPECT_EQ(stored("slow")->coverImageURLString, cacheFilePath(cover));
}

// The queue holds one entry per game. Queuing a, b and then a again leaves two entries: a keeps
// the first place but takes over the new title, query and candidates, and b stays second.
TEST_F(ScrapePipeline, AQueuedChoiceIsReplacedInItsPlace) {
    queueConsoleChoice({"a", "A", "a", {}});
    queueConsoleChoice({"b", "B", "b", {}});
    queueConsoleChoice({"a", "A again", "a2", {Match{"screenscraper", 1, 4, "", "A", "", ""}}});
    const std::vector<ConsoleChoice> queue = pendingConsoleChoices();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].gameId, "a");
    EXPECT_EQ(queue[0].title, "A again");
    EXPECT_EQ(queue[0].query, "a2");
    EXPECT_EQ(queue[0].candidates.size(), 1u);
    EXPECT_EQ(pendingConsoleChoiceCount(), 2u);
}

}  // namespace
}  // namespace qn::covers
