/*
 * Runs whole scrapes against scripted provider answers and checks what reaches the store, the
 * status, the log and the providers. By default a search finds nothing, so a scraped game gets its
 * time stamp but no cover. Batches and single scrapes work on other threads, so tests wait for
 * them with coverJobsEnded, or hold an answer back to examine a batch in the middle of a request.
 * Log lines are counted before and after an action, which keeps earlier lines of the same text
 * from mattering.
 */
#include "covers/scrape.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "covers/cover_jobs.h"
#include "covers/quotas.h"
#include "covers/test_support/scrape_test_fixture.h"
#include "foundation/endpoints.h"
#include "foundation/status.h"
#include "library/model/test_support/seed.h"
#include "testing/occurrences.h"

namespace qn::covers {
namespace {

using test::jsonReply;
using test::RecordedRequest;
using test::Reply;

class ScrapeDriver : public test::ScrapeTest {
protected:
    void SetUp() override {
        ScrapeTest::SetUp();
        // The games below name this emulator in emulatorIDString, and the scripted search hits
        // carry the same system number, 4.
        test::seed(store, Emulator{.id = "snes", .name = "Emulator snes", .screenScraperSystemId = 4});
        signInScreenScraper();
        // The standing answer for searches; a test that needs a hit or an error replaces it.
        api.reply(kSearch, jsonReply(nothingFound()));
    }

    // Searches wait until the test lets them go.
    void holdSearches() {
        // The request arrives and is recorded, but its answer waits for api.release(). After the
        // release later searches pass too, so a batch can run to its end.
        Reply held = jsonReply(nothingFound());
        held.hold = true;
        api.reply(kSearch, held);
    }
    // The stamp is also set when nothing was found, so this tells games that were looked at from
    // games that were skipped, not whether a cover came. The game must exist in the store.
    bool scraped(const std::string& id) { return stored(id)->metadataLastFetchAt.has_value(); }
};

TEST(SingleScrape, SaysWhyNoCoverCame) {
    struct Case {
        bool changed, anyProvider, unreachable;
        const char* says;
    };
    // The rows follow the order of the checks: a change outranks a missing provider, and a missing
    // provider outranks an unreachable one.
    const Case cases[] = {
        {true, false, false, "Cover updated."},  // a cover beside the game needs no provider
        {false, false, false,
         "No new cover found: no cover provider is set up. Add a login or key under Settings > Cover Art and "
         "Metadata."},
        {false, true, true, "No new cover found: no cover provider could be reached. Check the network connection."},
        {false, true, false, "No new cover found."},
    };
    // The trouble text is left at its empty default, so no extra sentence may appear.
    for (const Case& c : cases) EXPECT_EQ(covers::singleScrapeResult(c.changed, c.anyProvider, c.unreachable), c.says);
}

TEST_F(ScrapeDriver, NewGamesTakeTheImageBesideThemWithoutAnyRequest) {
    // The image lies in a "covers" folder next to the game's file and bears the game's title,
    // which is enough for the local search to find it.
    const std::string local = file("roms/covers/Chrono Trigger.png");
    test::writeTestFile(local, png);
    addGame({.id = "local", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc",
             .emulatorIDString = "snes"});
    const std::string starts = "Scrape start (new games: scan)";
    const size_t startsBefore = test::occurrences(logFileText(), starts);

    scrapeNewGames("scan");
    ASSERT_TRUE(coverJobsEnded());
    const Game game = stored("local").value();
    EXPECT_EQ(game.coverImageURLString, local);
    EXPECT_EQ(game.coverImageOptions, std::vector<std::string>{local});
    EXPECT_FALSE(game.metadataLastFetchAt) << "not scraped: a later scrape of the library may still improve it";
    // A provider is signed in at this point, so the silence comes from the local pass, which left
    // no game for a batch.
    EXPECT_TRUE(api.requests().empty());
    EXPECT_EQ(test::occurrences(logFileText(), starts), startsBefore) << "no batch was started";

    // A game without such an image and no provider to ask: nothing starts.
    signOut();
    addGame({.id = "bare", .title = "Secret of Mana", .romPath = "roms/Secret of Mana.sfc",
             .emulatorIDString = "snes"});
    scrapeNewGames("scan");
    // Can be read at once: a batch raises this flag on the calling thread before scrapeNewGames
    // returns.
    EXPECT_FALSE(scrapeStatus().running);
    EXPECT_EQ(stored("bare")->coverImageURLString, "");
}

TEST_F(ScrapeDriver, ABatchScrapesOneGameAfterAnotherAndSaysHowItWent) {
    addGame({.id = "a", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc", .emulatorIDString = "snes"});
    addGame({.id = "b", .title = "Secret of Mana", .romPath = "roms/Secret of Mana.sfc", .emulatorIDString = "snes"});
    addGame({.id = "c", .title = "Earthbound", .romPath = "roms/Earthbound.sfc", .emulatorIDString = "snes"});
    // Answers by the searched title, so just the second of the three games gets a hit and the
    // counts of checked and updated games must differ.
    api.handle(kSearch, [&](const RecordedRequest& r) {
        if (r.param("recherche") != "Secret of Mana") return jsonReply(nothingFound());
        return jsonReply(searchAnswer({screenScraperGame(5, 4, "Secret of Mana")}));
    });
    // The details for that hit include a picture, and this is what turns it into an updated game.
    api.reply(kInfo, jsonReply(infoAnswer(screenScraperGame(5, 4, "Secret of Mana", "/medias/5.png"))));
    const size_t startsBefore = test::occurrences(logFileText(), "Scrape start (new games: launch): 3 game(s)");

    scrapeNewGames("launch");
    ASSERT_TRUE(coverJobsEnded());
    const ScrapeStatus status = scrapeStatus();
    EXPECT_EQ(status.lastResult, "Covers: checked 3 game(s), updated 1.");
    EXPECT_EQ(status.checked, 3);
    EXPECT_EQ(status.total, 3);
    EXPECT_EQ(status.updated, 1);
    EXPECT_EQ(status.currentTitle, "");
    EXPECT_TRUE(statusShown("Covers: checked 3 game(s), updated 1."));
    const std::string log = logFileText();
    EXPECT_EQ(test::occurrences(log, "Scrape start (new games: launch): 3 game(s)"), startsBefore + 1);
    EXPECT_NE(log.find("Scrape done: Covers: checked 3 game(s), updated 1."), std::string::npos);
    const std::vector<long long> waits = sleeps();
    // Only waits of exactly this length are counted, because the provider clients may pause on
    // their own account. The last game is followed by a pause as well, hence 3 and not 2.
    EXPECT_EQ(std::count(waits.begin(), waits.end(), kPauseBetweenGames.count()), 3) << "a pause after each game";
    // The two games without a hit are stamped too, which is what keeps them out of the next call.
    EXPECT_TRUE(scraped("a") && scraped("b") && scraped("c"));

    // The local pass picks only games with neither stamp nor cover. It finds none here, so no
    // batch is started.
    scrapeNewGames("launch");
    EXPECT_FALSE(scrapeStatus().running) << "scraped games are not new any more";
}

TEST_F(ScrapeDriver, WhileABatchRunsASecondBatchChangesNothingAndOnlyTheLastNewGamesRequestWaits) {
    addGame({.id = "a", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc", .emulatorIDString = "snes"});
    addGame({.id = "b", .title = "Secret of Mana", .romPath = "roms/Secret of Mana.sfc", .emulatorIDString = "snes"});
    holdSearches();
    scrapeLibrary();
    // Once the first search has arrived the batch is certainly inside its first game, whose title
    // was published before the request, so the next check cannot come too early.
    ASSERT_TRUE(api.waitForRequests(kSearch, 1));
    EXPECT_EQ(scrapeStatus().currentTitle, "Chrono Trigger");

    // Added after the batch took its list of ids, so this game can only be reached by a later
    // batch.
    addGame({.id = "c", .title = "Earthbound", .romPath = "roms/Earthbound.sfc", .emulatorIDString = "snes"});
    const std::string scanStart = "Scrape start (new games: scan)";
    const std::string syncStart = "Scrape start (new games: romm_sync): 1 game(s)";
    const size_t scanBefore = test::occurrences(logFileText(), scanStart);
    const size_t syncBefore = test::occurrences(logFileText(), syncStart);
    // This call selects three games, but runScrape returns before it touches the counters because
    // a batch is running. A total of 3 below would mean that it had overwritten them.
    scrapeLibrary();
    ScrapeStatus status = scrapeStatus();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.total, 2) << "the running batch is left alone";
    // There is room for one waiting reason. The second call overwrites the first, and neither
    // searches folders or asks a provider yet.
    scrapeNewGames("scan");
    scrapeNewGames("romm_sync");
    EXPECT_FALSE(scraped("c")) << "the request waits for the batch";

    api.release();
    ASSERT_TRUE(coverJobsEnded());
    EXPECT_TRUE(scraped("c"));
    status = scrapeStatus();
    // The waiting request starts from the end of the first batch and selects games afresh. By then
    // "a" and "b" carry stamps, so the total falls from 2 to 1.
    EXPECT_EQ(status.total, 1) << "the replay selected only the game that is still new";
    EXPECT_EQ(status.lastResult, "Covers: checked 1 game(s), updated 0.");
    const std::string log = logFileText();
    EXPECT_EQ(test::occurrences(log, syncStart), syncBefore + 1);
    EXPECT_EQ(test::occurrences(log, scanStart), scanBefore) << "the later request replaced it";
}

TEST_F(ScrapeDriver, CancelStopsTheBatchBeforeTheNextGame) {
    struct Case {
        int games;
        const char* result;
    };
    // The flag is looked at before each game. With two games the batch sees it ahead of the
    // second; with one game there is no further look, so the batch ends with its normal counts.
    const Case cases[] = {{2, "Scrape cancelled."}, {1, "Covers: checked 1 game(s), updated 0."}};
    // Keeps counting across the cases, so no id, title or path of the first case returns in the
    // second.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.games);
        {
            // The cancelled case leaves a game that was never scraped, which would otherwise count
            // as new in the following case.
            StoreLock lock(store.mutex);
            while (!store.games.empty()) store.deleteGame(store.games.front().id);
        }
        for (int i = 0; i < c.games; ++i) {
            const std::string number = std::to_string(++n);
            addGame({.id = "c" + number, .title = "Game Number " + number, .romPath = "roms/Game " + number + ".sfc",
                     .emulatorIDString = "snes"});
        }
        // The wait for one search below would otherwise be satisfied at once by a request of the
        // previous case.
        api.forgetRequests();
        // The release at the end of the previous case let searches through, so they have to be
        // held again.
        holdSearches();
        scrapeNewGames("scan");
        ASSERT_TRUE(api.waitForRequests(kSearch, 1));
        // Starting a batch lowers the flag, so the first call finds it down even though the
        // previous case left it raised.
        EXPECT_FALSE(cancelScrape());
        EXPECT_TRUE(cancelScrape()) << "the second call finds it raised";
        api.release();
        ASSERT_TRUE(coverJobsEnded());
        EXPECT_EQ(scrapeStatus().lastResult, c.result);
        EXPECT_EQ(scrapeStatus().checked, 1) << "the game under way is finished";
    }
}

TEST_F(ScrapeDriver, TheLibraryScrapeSkipsWhatItCannotImprove) {
    struct Row {
        const char* id;
        const char* cover;
        const char* source;
        bool screenScraperId;
        const char* store;
        bool scrapedWithOnlyMissing;
        bool scrapedWithAll;
    };
    // "pinned cover" comes from another source and is skipped only for its ScreenScraper id, when
    // just missing covers are wanted. The storefront game with a cover is skipped under both
    // settings, and the one without a cover under neither.
    const Row rows[] = {
        {"no cover", "", "", false, "", true, true},
        {"igdb cover", "/c/1.png", "igdb", false, "", true, true},
        {"screenscraper cover", "/c/2.png", "screenscraper", false, "", false, true},
        {"pinned cover", "/c/3.png", "igdb", true, "", false, true},
        {"steam cover", "/c/4.png", "", false, "steam", false, false},
        {"steam without cover", "", "", false, "steam", true, true},
    };
    for (const bool onlyMissing : {true, false}) {
        SCOPED_TRACE(onlyMissing);
        metadata::setOnlyScanMissing(onlyMissing);
        for (const Row& row : rows) {
            Game game = addGame({.id = row.id, .title = row.id, .romPath = std::string("roms/") + row.id + ".sfc",
                                 .emulatorIDString = "snes"});
            game.coverImageURLString = row.cover;
            game.remoteCoverSource = row.source;
            if (row.screenScraperId) game.screenScraperGameId = 7;
            game.librarySourceID = row.store;
            // The second round uses the same ids. A stamp left from the first would make a skipped
            // game look scraped.
            game.metadataLastFetchAt.reset();
            saveGame(game);
        }
        scrapeLibrary();
        ASSERT_TRUE(coverJobsEnded());
        for (const Row& row : rows) {
            EXPECT_EQ(scraped(row.id), onlyMissing ? row.scrapedWithOnlyMissing : row.scrapedWithAll) << row.id;
        }
    }

    for (const Row& row : rows) {
        // Held for one deletion at a time and released before scrapeLibrary, which takes the same
        // lock.
        StoreLock lock(store.mutex);
        store.deleteGame(row.id);
    }
    scrapeLibrary();
    ASSERT_TRUE(coverJobsEnded());
    // An empty library still runs a batch that reports its zeros, unlike a new-games request,
    // which starts none for an empty list.
    EXPECT_EQ(scrapeStatus().lastResult, "Covers: checked 0 game(s), updated 0.");
}

TEST_F(ScrapeDriver, WhenEveryProviderIsAtItsLimit) {
    addGame({.id = "a", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc", .emulatorIDString = "snes"});
    addGame({.id = "b", .title = "Secret of Mana", .romPath = "roms/Secret of Mana.sfc", .emulatorIDString = "snes"});
    // The first answer says the day's quota is used up.
    api.reply(kSearch, jsonReply(R"({"error":"quota"})", 430));
    // The refused search blocks the only provider that is signed in. The loop tests for that
    // before each game, so "a" counts as checked and "b" is never begun.
    scrapeNewGames("scan");
    ASSERT_TRUE(coverJobsEnded());
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning and leaves the rest of the message open.
    EXPECT_EQ(scrapeStatus().lastResult.rfind("Scrape stopped: ", 0), 0u) << scrapeStatus().lastResult;
    EXPECT_EQ(scrapeStatus().checked, 1);
    EXPECT_FALSE(scraped("b"));

    scrapeLibrary();
    // The refusal happens on the calling thread, so there is no job to wait for.
    EXPECT_FALSE(scrapeStatus().running);
    EXPECT_EQ(scrapeStatus().lastResult.rfind("Scrape not started: ", 0), 0u) << scrapeStatus().lastResult;
    EXPECT_TRUE(statusShown(scrapeStatus().lastResult));

    // An image that the local pass would accept, so the empty cover below shows that the limit is
    // tested before any folder is searched.
    const std::string local = file("roms/covers/Secret of Mana.png");
    test::writeTestFile(local, png);
    const size_t asked = api.requests().size();
    scrapeNewGames("scan");
    EXPECT_EQ(stored("b")->coverImageURLString, "") << "a refused new-games request does nothing at all";
    EXPECT_EQ(api.requests().size(), asked);
}

// Found with a SteamGridDB key saved and no network: the scrape ended "updated 0" and only the log
// said why. A provider that could not be asked, or refused the key, is told once beside the counts.
TEST_F(ScrapeDriver, AProviderThatCouldNotBeAskedIsToldBesideTheCounts) {
    addGame({.id = "a", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc", .emulatorIDString = "snes"});
    addGame({.id = "b", .title = "Secret of Mana", .romPath = "roms/Secret of Mana.sfc", .emulatorIDString = "snes"});
    // ScreenScraper is signed in already, so each game now has two providers and one can fail
    // while the other answers.
    signInSteamGridDb();
    struct Case {
        std::vector<const char*> down;
        const char* endpoint;
        bool refuseKey;
        const char* said;
    };
    // Names ending in .invalid are reserved and never resolve, and nothing is expected to listen
    // on port 1, so both network failures arise without a real network. The last row changes
    // nothing and shows that no trouble carries over from the earlier rows.
    const Case cases[] = {
        {{"steamgriddb"}, "http://quarn-no-such-host.invalid", false,
         "Covers: checked 2 game(s), updated 0. SteamGridDB could not be reached: server name not found."},
        {{"steamgriddb"}, "http://127.0.0.1:1", false,
         "Covers: checked 2 game(s), updated 0. SteamGridDB could not be reached: connection refused."},
        {{}, "", true, "Covers: checked 2 game(s), updated 0. SteamGridDB rejected your key."},
        {{"screenscraper", "steamgriddb"}, "http://127.0.0.1:1", false,
         "Covers: checked 2 game(s), updated 0. ScreenScraper and SteamGridDB could not be reached: connection "
         "refused."},
        {{}, "", false, "Covers: checked 2 game(s), updated 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        // The overrides live for one round and are undone when the vector goes out of scope,
        // before the next case sets its own.
        std::vector<std::unique_ptr<test::ScopedEnvironment>> down;
        for (const char* name : c.down) {
            down.push_back(std::make_unique<test::ScopedEnvironment>(endpointVariable(name), c.endpoint));
        }
        // An empty result lets the request go on to its ordinary answer. The guard is set anew in
        // each round, which ends the refusal after its one case.
        steamGridDb.guard([&](const RecordedRequest&) -> std::optional<Reply> {
            if (c.refuseKey) return jsonReply(R"({"success":false,"errors":["Unauthorized"]})", 401);
            return std::nullopt;
        });
        // Removes the stamps and other traces of the previous round, so that each case begins with
        // games never scraped.
        clearAllScrapedMetadata();
        scrapeLibrary();
        ASSERT_TRUE(coverJobsEnded());
        EXPECT_EQ(scrapeStatus().lastResult, c.said);
        EXPECT_TRUE(statusShown(c.said));
    }

    // One game, by "Fetch automatically", with no provider reached.
    test::ScopedEnvironment screenScraperDown(endpointVariable("screenscraper"), "http://127.0.0.1:1");
    test::ScopedEnvironment steamGridDbDown(endpointVariable("steamgriddb"), "http://127.0.0.1:1");
    // With both providers down no one answers, so the text names the general cause first, then
    // which providers failed and why, and the advice last.
    scrapeGame("a");
    ASSERT_TRUE(coverJobsEnded());
    EXPECT_TRUE(statusShown("No new cover found: no cover provider could be reached. ScreenScraper and SteamGridDB "
                            "could not be reached: connection refused. Check the network connection."));
}

TEST_F(ScrapeDriver, ASingleGameScrapeSaysWhatItFound) {
    addGame({.id = "one", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc", .emulatorIDString = "snes"});
    api.reply(kSearch, jsonReply(searchAnswer({screenScraperGame(6, 4, "Chrono Trigger")})));
    api.reply(kInfo, jsonReply(infoAnswer(screenScraperGame(6, 4, "Chrono Trigger", "/medias/6.png"))));
    scrapeGame("one");
    EXPECT_TRUE(statusShown("Cover updated."));
    // A single scrape does not touch the batch status at all; its outcome goes only to the status
    // line.
    EXPECT_FALSE(scrapeStatus().running) << "a single game is no batch";
    // The same hit and picture come back, so nothing changes in the game and the result is told as
    // no new cover.
    scrapeGame("one");
    EXPECT_TRUE(statusShown("No new cover found."));
    // One request for details per scrape: the second run did ask again and was not cut short by
    // the stamp of the first.
    EXPECT_EQ(api.requests(kInfo).size(), 2u);
}

TEST_F(ScrapeDriver, ClearingForgetsEveryScrapedFieldInOneGoAndEmptiesTheQueue) {
    addGame({.id = "full",
             .title = "A",
             .romPath = "roms/a.sfc",
             .emulatorIDString = "snes",
             .coverImageURLString = "/c/a.png",
             .coverImageOptions = {"/c/a.png", "/c/b.png"},
             .screenScraperGameId = 1,
             .screenScraperSystemId = 4,
             .screenScraperSelectionSkipped = true,
             .remoteCoverSource = "screenscraper",
             .theGamesDBCheckedAt = 4,
             .igdbCheckedAt = 2,
             .steamGridDBCheckedAt = 3,
             .metadataLastFetchAt = 1});
    // Has nothing but one provider's check time, which is enough for the game to be cleared and
    // counted; "plain" has nothing to clear and is left out of the 2.
    addGame({.id = "stamped", .title = "B", .romPath = "roms/b.sfc", .emulatorIDString = "snes", .igdbCheckedAt = 5});
    addGame({.id = "plain", .title = "C", .romPath = "roms/c.sfc", .emulatorIDString = "snes"});
    queueConsoleChoice({"full", "A", "A", {}});

    EXPECT_EQ(clearAllScrapedMetadata(), 2);
    Game cleared = stored("full").value();
    EXPECT_EQ(cleared.coverImageURLString, "");
    EXPECT_TRUE(cleared.coverImageOptions.empty());
    EXPECT_FALSE(cleared.screenScraperGameId || cleared.screenScraperSystemId || cleared.metadataLastFetchAt ||
                 cleared.igdbCheckedAt || cleared.steamGridDBCheckedAt || cleared.theGamesDBCheckedAt);
    EXPECT_FALSE(cleared.screenScraperSelectionSkipped);
    EXPECT_EQ(cleared.remoteCoverSource, "");
    EXPECT_EQ(pendingConsoleChoiceCount(), 0u);

    // The file agrees: the library read back holds the cleared games.
    store.close();
    std::string error;
    ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
    // Compares the whole record, so a field that was cleared in memory but not saved would show
    // even if it is not checked by name above.
    EXPECT_EQ(stored("full"), cleared);

    queueConsoleChoice({"plain", "C", "C", {}});
    EXPECT_EQ(clearAllScrapedMetadata(), 0);
    EXPECT_EQ(pendingConsoleChoiceCount(), 0u) << "the queue is emptied even when no game changed";
}

TEST_F(ScrapeDriver, ClosingWaitsForTheRequestUnderWayAndWritesNothingAfter) {
    // Closing holds for the whole process. The destructor reopens the jobs even when an ASSERT
    // leaves the test early; otherwise later tests could start none.
    struct Reopen {
        ~Reopen() { reopenCoverJobsForTesting(); }
    } reopen;
    addGame({.id = "batch", .title = "Chrono Trigger", .romPath = "roms/Chrono Trigger.sfc",
             .emulatorIDString = "snes"});
    addGame({.id = "single", .title = "Secret of Mana", .romPath = "roms/Secret of Mana.sfc",
             .emulatorIDString = "snes"});
    addGame({.id = "later", .title = "Earthbound", .romPath = "roms/Earthbound.sfc", .emulatorIDString = "snes"});
    holdSearches();
    scrapeLibrary();
    scrapeGame("single");
    // Two searches under way mean that the batch and the single scrape are both inside a request
    // when closing begins.
    ASSERT_TRUE(api.waitForRequests(kSearch, 2));

    closeScrapeJobs();
    EXPECT_TRUE(coverJobsClosing());
    // A short wait that has to fail: both answers are still held, and closing does not cut a
    // running request short.
    EXPECT_FALSE(waitForCoverJobs(std::chrono::milliseconds(100))) << "the answer under way is still awaited";
    api.release();
    ASSERT_TRUE(waitForCoverJobs(std::chrono::seconds(20)));

    // Both answers arrived after closing began, so neither job may store its result, not even the
    // stamp.
    EXPECT_FALSE(scraped("batch"));
    EXPECT_FALSE(scraped("single"));
    EXPECT_FALSE(scraped("later")) << "the batch went no further";
    const size_t asked = api.requests().size();
    // Closing turns away the background job of a single game as well as a new-games request, so
    // the number of requests stands still.
    scrapeGame("later");
    scrapeNewGames("scan");
    EXPECT_FALSE(scrapeStatus().running);
    EXPECT_EQ(api.requests().size(), asked) << "nothing starts once closing";
}

}  // namespace
}  // namespace qn::covers
