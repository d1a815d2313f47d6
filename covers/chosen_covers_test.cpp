/*
 * Runs the user's two kinds of answer through real cover jobs against a seeded store and local
 * test servers. Each test starts a job, waits for it to settle and then reads the game back from
 * the store, because the calls return before the game has changed. What has to happen at once, the
 * removal from the queue, is checked before that wait.
 */
#include "covers/chosen_covers.h"

#include <gtest/gtest.h>

#include "covers/console_choices.h"
#include "covers/cover_jobs.h"
#include "covers/image_download.h"
#include "covers/test_support/scrape_test_fixture.h"
#include "foundation/status.h"
#include "library/model/test_support/seed.h"

namespace qn::covers {
namespace {

using test::jsonReply;
using test::RecordedRequest;

// Seeds one game, "g", on an emulator whose ScreenScraper system is 4, so that a test can tell ids
// taken from the emulator from ids taken from a pick.
class ChosenCovers : public test::ScrapeTest {
protected:
    // The base set-up runs first because the emulator and the game are seeded on top of it.
    void SetUp() override {
        ScrapeTest::SetUp();
        test::seed(store, Emulator{.id = "snes", .name = "Emulator snes", .screenScraperSystemId = 4});
        addGame({.id = "g", .title = "Secret of Mana", .romPath = "/nowhere/Secret of Mana.sfc",
                 .emulatorIDString = "snes"});
    }

    // False when jobs are still running after 20 seconds; the tests assert it, since reading the
    // store earlier would race with the job.
    static bool settled() { return waitForCoverJobs(std::chrono::seconds(20)); }
    // Two candidates with equal titles that differ in game and system: 11 on system 4 and 12 on
    // system 9.
    static ConsoleChoice choiceFor(const std::string& gameId) {
        return {gameId, "Secret of Mana", "Secret of Mana",
                {Match{"screenscraper", 11, 4, "SNES", "Secret of Mana", "", "us"},
                 Match{"screenscraper", 12, 9, "GB", "Secret of Mana", "", "us"}}};
    }
};

TEST_F(ChosenCovers, APickPinsTheGameAndScrapesItOnceThroughThePinnedIds) {
    signInScreenScraper();
    // A second game's entry shows that an answer removes its own game's entry and no other.
    queueConsoleChoice(choiceFor("other"));
    queueConsoleChoice(choiceFor("g"));
    Game game = stored("g").value();
    // Set beforehand, so that the check further down proves the pick clears it.
    game.screenScraperSelectionSkipped = true;
    saveGame(game);
    // The reply echoes the ids it was asked for, so the scrape succeeds whichever ids were pinned,
    // and the recorded request shows which they were.
    api.handle(kInfo, [this](const RecordedRequest& r) {
        return jsonReply(infoAnswer(screenScraperGame(std::stoi(r.param("gameid")), std::stoi(r.param("systemeid")),
                                                      "Secret of Mana", "/medias/pinned.png")));
    });

    // The second candidate is on system 9 while the emulator says 4, so a 9 in the request can
    // only come from the pick.
    resolveConsoleChoice("g", choiceFor("g").candidates[1]);
    const std::vector<ConsoleChoice> left = pendingConsoleChoices();
    ASSERT_EQ(left.size(), 1u) << "the game's entry goes at once";
    EXPECT_EQ(left[0].gameId, "other");

    ASSERT_TRUE(statusShown("Cover updated."));
    ASSERT_TRUE(settled());
    const Game after = stored("g").value();
    EXPECT_EQ(after.screenScraperGameId, 12);
    EXPECT_EQ(after.screenScraperSystemId, 9);
    EXPECT_FALSE(after.screenScraperSelectionSkipped);
    EXPECT_EQ(after.remoteCoverSource, "screenscraper");
    const std::vector<RecordedRequest> infos = api.requests(kInfo);
    ASSERT_EQ(infos.size(), 1u) << "exactly one scrape";
    EXPECT_EQ(infos[0].param("gameid"), "12");
    EXPECT_EQ(infos[0].param("systemeid"), "9");
}

TEST_F(ChosenCovers, SkippingLeavesScreenScraperOutOfTheGame) {
    signInScreenScraper();
    queueConsoleChoice(choiceFor("g"));
    resolveConsoleChoice("g", std::nullopt);
    EXPECT_TRUE(pendingConsoleChoices().empty());
    // Waiting first gives an unwanted scrape the time to show up among the requests.
    ASSERT_TRUE(settled());
    const Game after = stored("g").value();
    EXPECT_TRUE(after.screenScraperSelectionSkipped);
    EXPECT_FALSE(after.screenScraperGameId);
    EXPECT_TRUE(api.requests().empty()) << "a skip scrapes nothing";
}

TEST_F(ChosenCovers, AnswersForARemovedGameAreDropped) {
    signInScreenScraper();
    queueConsoleChoice(choiceFor("gone"));
    resolveConsoleChoice("gone", choiceFor("gone").candidates[0]);
    EXPECT_TRUE(pendingConsoleChoices().empty()) << "the entry goes all the same";
    // The image can really be fetched, so it is the lookup in the store that drops the answer and
    // not a failed download.
    const std::string cover = servedCover("/medias/chosen.png");
    applyChosenCover("gone", Match{"igdb", 5, 0, "", "Other", cover, ""}, true);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(api.requests().empty());
    EXPECT_FALSE(stored("gone")) << "nothing is made for it";
}

TEST_F(ChosenCovers, AChosenCoverBecomesTheGamesCover) {
    struct Case {
        const char* what;
        Match match;
        bool rename;
        const char* source;  // remoteCoverSource after
        std::optional<int32_t> ssGame, ssSystem;
        const char* title;
    };
    const std::string local = file("nowhere/picked by hand.png");
    // Each case starts from source "steamgriddb" and ids 7 and 3, so unchanged values show what a
    // match must leave alone. Only the ScreenScraper match replaces the ids; the others carry 0,
    // 99 or 5 as their own game id, and none of these may reach the game.
    const Case cases[] = {
        {"a local file keeps the source and is not looked at", {"local", 0, 0, "", "Local", local, ""}, false,
         "steamgriddb", 7, 3, "Secret of Mana"},
        {"a ScreenScraper cover pins its ids", {"screenscraper", 31, 4, "SNES", "Seiken Densetsu 2", "web", "jp"},
         false, "screenscraper", 31, 4, "Secret of Mana"},
        {"an IGDB cover keeps the ids and renames", {"igdb", 99, 0, "", "  Secret of Mana (1993) ", "web", ""}, true,
         "igdb", 7, 3, "Secret of Mana (1993)"},
        {"a blank title keeps the title", {"thegamesdb", 5, 0, "", "   ", "web", ""}, true, "thegamesdb", 7, 3,
         "Secret of Mana"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All fields a case can change are put back, so no case depends on the one before it.
        Game game = stored("g").value();
        game.title = "Secret of Mana";
        game.remoteCoverSource = "steamgriddb";
        game.screenScraperGameId = 7;
        game.screenScraperSystemId = 3;
        game.screenScraperSelectionSkipped = true;
        game.coverImageURLString = "/old/cover.png";
        game.coverImageOptions = {"/old/cover.png"};
        game.metadataLastFetchAt.reset();
        saveGame(game);
        Match match = c.match;
        // "web" stands for an image on the test server; the counter gives each case its own
        // address and with it its own cache file.
        if (match.imageUrl == "web") match.imageUrl = servedCover("/chosen/" + std::to_string(++n) + ".png");

        applyChosenCover("g", match, c.rename);
        ASSERT_TRUE(settled());
        const Game after = stored("g").value();
        // A local path is used as it stands, while a web image is expected under the cache name of
        // its address.
        const std::string expected = match.source == "local" ? local : cacheFilePath(match.imageUrl);
        EXPECT_EQ(after.coverImageURLString, expected);
        EXPECT_EQ(after.coverImageOptions, (std::vector<std::string>{expected, "/old/cover.png"}));
        EXPECT_EQ(after.remoteCoverSource, c.source);
        EXPECT_EQ(after.screenScraperGameId, c.ssGame);
        EXPECT_EQ(after.screenScraperSystemId, c.ssSystem);
        EXPECT_TRUE(after.screenScraperSelectionSkipped) << "the skip flag is the chooser's";
        EXPECT_EQ(after.title, c.title);
        EXPECT_TRUE(after.metadataLastFetchAt);
        EXPECT_TRUE(statusShown("Cover applied."));
    }
}

TEST_F(ChosenCovers, ACoverThatCannotBeDownloadedChangesNothing) {
    const Game before = stored("g").value();
    applyChosenCover("g", Match{"igdb", 1, 0, "", "Renamed", media.url("/missing.png"), ""}, true);
    ASSERT_TRUE(statusShown("That cover could not be downloaded."));
    ASSERT_TRUE(settled());
    // The whole record is compared, so the requested rename must not have happened either.
    EXPECT_EQ(stored("g").value(), before);
}

}  // namespace
}  // namespace qn::covers
