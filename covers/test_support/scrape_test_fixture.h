#pragma once
// Test support: scrape tests over a real library file. The process's store is opened on a fresh
// database in a temp folder that also holds the games' files; the cover services are
// CoverServiceTest's loopback fakes (IGDB's image server too is the media fake). Helpers add
// games, read a game back, and make ScreenScraper answers whose covers the media fake serves.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "covers/console_choices.h"
#include "covers/cover_jobs.h"
#include "covers/scrape.h"
#include "covers/test_support/cover_test_fixture.h"
#include "covers/test_support/test_images.h"
#include "foundation/metadata_settings.h"
#include "foundation/status.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "library/model/test_support/temp_library.h"

namespace qn::test {

class ScrapeTest : public CoverServiceTest, protected TempLibrary {
protected:
    ScrapeTest() : TempLibrary("quarn-scrape") {}

    // The paths of ScreenScraper's game search and game details requests.
    static constexpr const char* kSearch = "/api2/jeuRecherche.php";
    static constexpr const char* kInfo = "/api2/jeuInfos.php";

    void SetUp() override {
        CoverServiceTest::SetUp();
        covers::clearConsoleChoices();
        metadata::setAutoSelectAmbiguity(false);
        metadata::setOnlyScanMissing(true);
    }

    void TearDown() override {
        EXPECT_TRUE(coverJobsEnded()) << "a cover job outlived the test";
        media.release();
        api.release();
        covers::clearConsoleChoices();
        CoverServiceTest::TearDown();
    }

    // Waits until no cover job runs, the batch included.
    static bool coverJobsEnded() {
        return covers::waitForCoverJobs(std::chrono::seconds(20)) && !covers::scrapeStatus().running;
    }
    // Once the cover jobs have ended, whether one of them put this on the status line.
    static bool statusShown(const std::string& text) {
        if (!coverJobsEnded()) return false;
        for (const StatusMessage& message : recentStatus()) {
            if (message.text == text) return true;
        }
        return false;
    }

    // A game after every other, whose file lies at a relative path below the temp folder, or at
    // an absolute one.
    Game& addGame(Game game) {
        if (!game.romPath.empty() && game.romPath[0] != '/') game.romPath = file(game.romPath);
        return seedLast(store, game);
    }

    void saveGame(const Game& game) {
        StoreLock lock(store.mutex);
        EXPECT_TRUE(store.upsertGame(game));
    }

    // The stored game now, or none.
    std::optional<Game> stored(const std::string& id) {
        StoreLock lock(store.mutex);
        const Game* game = store.findGame(id);
        return game != nullptr ? std::optional<Game>(*game) : std::nullopt;
    }

    std::string file(const std::string& relative) const { return dir.file(relative); }

    // The address of a cover the media fake serves at the path.
    std::string servedCover(const std::string& path) {
        media.reply(path, bytesReply(png));
        return media.url(path);
    }

    // One ScreenScraper game as its answers carry it; the cover, when given, is served.
    std::string screenScraperGame(int gameId, int systemId, const std::string& name, const std::string& coverPath = "") {
        std::string game = R"({"id":")" + std::to_string(gameId) + R"(","systeme":{"id":")" + std::to_string(systemId) +
                           R"(","text":"System )" + std::to_string(systemId) + R"("},"noms":[{"region":"wor","text":")" +
                           name + R"("}])";
        if (!coverPath.empty()) {
            game += R"(,"medias":[{"type":"box-2D","region":"wor","url":")" + servedCover(coverPath) + R"("}])";
        }
        return game + "}";
    }
    static std::string searchAnswer(const std::vector<std::string>& games) {
        std::string list;
        for (const std::string& game : games) list += (list.empty() ? "" : ",") + game;
        return R"({"response":{"jeux":[)" + list + "]}}";
    }
    static std::string infoAnswer(const std::string& game) { return R"({"response":{"jeu":)" + game + "}}"; }
    static std::string nothingFound() { return R"({"response":{"jeux":[]}})"; }

    ScopedEnvironment igdbImagesEndpoint = media.serve("igdb_images");
    std::string png = solidPng(4, 6, 10, 200, 30);
};

}  // namespace qn::test
