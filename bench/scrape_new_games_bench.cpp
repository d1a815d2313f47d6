// New-games scrape figures: 5,000 coverless games in one folder, 300 images in its "covers"
// folder that belong to 300 of them, and no cover provider configured, so the call is the local
// pass alone. The floor is listing each distinct folder the pass searches once (the games' folder,
// "covers" and the two levels above). The goal is the pass within three times the floor, with the
// store lock held only to copy the games and to write the found covers in one batch (< 50 ms):
// a thread that keeps taking the lock meanwhile measures its longest wait. The search part of the
// pass (every game through findLocalCover with the pass's listings) is also timed on its own, as
// the whole call also commits the 300 covers to the library file. Each run's figures stand beside
// the floor measured just before them, and the goals take the median of the runs' ratios (the
// machine is shared). The first, untimed pass says where a pass's time goes. --quick: 200 games
// and 10 images, one run of each kind, no goal; an image the pass does not find still fails it.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "bench/timing.h"
#include "covers/local_cover.h"
#include "covers/scrape.h"
#include "foundation/jobs.h"
#include "foundation/paths.h"
#include "foundation/time_split.h"
#include "library/model/store.h"
#include "library/scan/title_keys.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kGames = 5000;
constexpr int kImages = 300;
constexpr int kRuns = 9;

using qn::bench::median;
using qn::bench::millisecondsOf;

// Three-word titles from two vocabularies that share no word: the games with an image take
// theirs from the first, the others from the second, so no image fits a game it is not for.
std::string title(int n, bool withImage) {
    static const char* const first[] = {"Crystal", "Dragon", "Meadow", "Falcon", "Harbor", "Lantern", "Marble"};
    static const char* const second[] = {"Quarry", "Thunder", "Velvet", "Willow", "Zephyr", "Copper", "Ember",
                                         "Glacier", "Hollow", "Juniper"};
    if (withImage) {
        return std::string(first[n % 7]) + " " + first[(n / 7) % 7] + " Story " + std::to_string(n);
    }
    return std::string(second[n % 10]) + " " + second[(n / 10) % 10] + " " + second[(n / 100) % 10] + " " +
           std::to_string(n);
}

void touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// Every game back to no cover and never scraped, in one batch.
void resetCovers(qn::Store& store) {
    qn::StoreLock lock(store.mutex);
    store.batch([&] {
        for (size_t i = 0; i < store.games.size(); ++i) {
            qn::Game game = store.games[i];
            if (game.coverImageURLString.empty()) continue;
            game.coverImageURLString.clear();
            game.coverImageOptions.clear();
            store.upsertGame(game);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const int gameCount = quick ? 200 : kGames;
    const int imageCount = quick ? 10 : kImages;
    const int runs = quick ? 1 : kRuns;
    qn::test::TempDir dir("quarn-scrape-bench");
    setenv("QUARN_DATA_DIR", (dir.path() + "/data").c_str(), 1);
    const std::string level1 = dir.path() + "/library";
    const std::string level2 = level1 + "/snes";
    const std::string games = level2 + "/games";
    qn::createDirectories(games + "/covers");

    qn::Store& store = qn::Store::instance();
    std::string error;
    if (!store.open(dir.path() + "/GameLibrary.db", error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", error.c_str());
        return 1;
    }
    qn::Emulator emulator;
    emulator.id = "snes";
    emulator.name = "Snes9x";
    emulator.screenScraperSystemId = 4;
    store.upsertEmulator(emulator);
    store.batch([&] {
        for (int n = 0; n < gameCount; ++n) {
            const bool withImage = n % (gameCount / imageCount) == 0 && n / (gameCount / imageCount) < imageCount;
            const std::string name = title(n, withImage);
            touch(games + "/" + name + " (USA).sfc");
            if (withImage) touch(games + "/covers/" + name + ".png");
            qn::Game game;
            game.id = "game-" + std::to_string(n);
            game.title = name + " (USA)";
            game.romPath = games + "/" + name + " (USA).sfc";
            game.emulatorIDString = "snes";
            game.sortOrder = n;
            store.upsertGame(game);
        }
    });

    std::vector<double> floorRuns, searchRuns, passRuns, holdRuns;
    size_t sink = 0;
    int covered = 0;
    // Timed runs alone; then runs beside the thread that measures the lock, which competes for
    // the processor and would slow the timed pass.
    for (int run = 0; run < 2 * runs; ++run) {
        const bool probing = run >= runs;
        if (!probing) {
            floorRuns.push_back(millisecondsOf([&] {
                for (const std::string& folder : {games, games + "/covers", level2, level1}) {
                    sink += qn::listDirectory(folder).size();
                }
            }));
        }

        std::atomic<bool> done{false};
        double longestWait = 0;
        std::thread prober;
        if (probing) {
            prober = std::thread([&] {
                while (!done.load()) {
                    const auto start = std::chrono::steady_clock::now();
                    { qn::StoreLock lock(store.mutex); }
                    const double waited =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    longestWait = std::max(longestWait, waited);
                    std::this_thread::yield();
                }
            });
        }
        if (!probing) {
            std::vector<qn::Game> coverless;
            {
                qn::StoreLock lock(store.mutex);
                coverless = store.games;
            }
            searchRuns.push_back(millisecondsOf([&] {
                qn::covers::CoverFolderListings listings;
                for (const qn::Game& game : coverless) {
                    const std::string title = game.displayTitle();
                    sink += qn::covers::findLocalCover(game.romPath, title, qn::titles::displayStem(game.romPath, title),
                                                       listings)
                                .size();
                }
            }));
        }
        std::optional<qn::TimeSplit> split;
        if (run == 0) split.emplace();
        const double pass = millisecondsOf([] { qn::covers::scrapeNewGames("scan"); });
        if (split) {
            std::printf("where an untimed pass's time goes:\n");
            for (const char* share : {"providers", "copy", "walk", "search", "write", "row text", "SQLite", "other"}) {
                std::printf("  %-10s %7.2f ms\n", share, split->milliseconds(share));
            }
            split.reset();
        }
        if (probing) {
            done.store(true);
            prober.join();
            holdRuns.push_back(longestWait);
        } else {
            passRuns.push_back(pass);
        }

        covered = 0;
        {
            qn::StoreLock lock(store.mutex);
            for (const qn::Game& game : store.games) covered += game.coverImageURLString.empty() ? 0 : 1;
        }
        resetCovers(store);
    }
    // A provider set up in the keyring the tests share starts a scrape of the providers beside the
    // local pass: it ends before the library closes under it.
    qn::covers::closeScrapeJobs();
    qn::stopJobRunner(std::chrono::seconds(60));
    store.close();

    std::vector<double> searchRatios, passRatios;
    for (size_t run = 0; run < passRuns.size(); ++run) {
        searchRatios.push_back(searchRuns[run] / floorRuns[run]);
        passRatios.push_back(passRuns[run] / floorRuns[run]);
    }
    const double floor = median(floorRuns);
    const double search = median(searchRuns);
    const double pass = median(passRuns);
    const double hold = median(holdRuns);
    const double searchRatio = median(searchRatios);
    const double passRatio = median(passRatios);
    qn::bench::Goals goals(quick);
    std::printf("games %d, images %d, covers found %d (sink %zu)\n", gameCount, imageCount, covered, sink);
    std::printf("floor (list each distinct folder once): %7.2f ms (median of %d runs)\n", floor, runs);
    std::printf("search of the pass (listings cached):   %7.2f ms; %.2fx its run's floor (median; goal <= 3x: %s)\n",
                search, searchRatio, goals.check(searchRatio <= 3, "search <= 3x"));
    std::printf("scrapeNewGames local pass, whole call:  %7.2f ms; %.2fx its run's floor (median; goal <= 3x: %s)\n",
                pass, passRatio, goals.check(passRatio <= 3, "local pass <= 3x"));
    std::printf("longest store-lock hold seen:           %7.2f ms = %.2fx the 50 ms goal (%s)\n", hold, hold / 50,
                goals.check(hold < 50, "store-lock hold < 50 ms"));
    if (covered != imageCount) std::printf("not every image was found: %d of %d\n", covered, imageCount);
    const int verdict = goals.finish();
    return covered == imageCount ? verdict : 1;
}
