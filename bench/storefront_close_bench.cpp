// How long closing takes while a storefront import's jobs wait on stores that never answer: the
// program's job runner stopped (as the exit stops it) while the cover checks of 40 new Steam games
// (six worker threads, each waiting on a check) and the platform check of 40 owned games (waiting on
// its first request) hang on loopback ports that take every request and never answer. The figure
// is the stop, from its call to every thread joined, median of 5 runs. The floor, in the same runs:
// the stop of a job that waits in a pause on six threads of its own, which is the cancel and the
// joins without a request to give up. Goal: under 2 s, whatever the floor (the exit's own wait is
// 60 s, after which the program ends without its jobs). --quick: one run, no goal.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "bench/timing.h"
#include "foundation/job_runner.h"
#include "library/model/store.h"
#include "storefronts/cover_resolution.h"
#include "storefronts/platform_check.h"
#include "storefronts/test_support/fake_store_server.h"
#include "testing/changes.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kGames = 40;
constexpr int kWorkers = 6;  // the cover checks' threads
constexpr int kRuns = 5;
constexpr double kGoalMs = 2000;
constexpr auto kGiveUp = std::chrono::seconds(60);

// The stop of a runner whose one job waits in a pause on six threads of its own and on its own.
double floorMs() {
    qn::JobRunner runner({});
    qn::test::Changes started;
    std::atomic<int> pausing{0};
    runner.post([&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < kWorkers; ++i) {
            threads.emplace_back(qn::partOfCurrentJob([&] {
                ++pausing;
                started.changed();
                qn::sleepUnlessCancelled(std::chrono::hours(1));
            }));
        }
        qn::sleepUnlessCancelled(std::chrono::hours(1));
        for (std::thread& thread : threads) thread.join();
    });
    started.waitUntil([&] { return pausing.load() == kWorkers; });
    return qn::bench::millisecondsOf([&] { runner.stop(kGiveUp); });
}

// The stop while the cover checks and the platform check wait on the silent stores; -1 when the
// jobs never reached them, or when the stop gave up.
double closingMs(const std::vector<qn::storefronts::CoverRequest>& requests) {
    qn::test::SilentServer content;
    qn::test::SilentServer storePages;
    const qn::test::ScopedEnvironment cdn = content.serve("steam_cdn");
    const qn::test::ScopedEnvironment pages = storePages.serve("steam_store");
    qn::JobRunner runner({});
    runner.post([&] { qn::storefronts::resolveCovers(requests); });
    runner.post([] { qn::storefronts::runPlatformChecks(); });
    if (!content.waitForRequests(kWorkers, "HEAD ") || !storePages.waitForRequests(1)) {
        std::fprintf(stderr, "the checks never reached the stores\n");
        runner.stop(kGiveUp);
        return -1;
    }
    bool ended = false;
    const double ms = qn::bench::millisecondsOf([&] { ended = runner.stop(kGiveUp); });
    return ended ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const int runs = quick ? 1 : kRuns;
    qn::test::TempDir data("quarn-close-bench");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    qn::Store& store = qn::Store::instance();
    std::string error;
    if (!store.open(data.file("GameLibrary.db"), error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", error.c_str());
        return 1;
    }
    // The owned games still to be checked, and the new ones whose covers are looked up.
    std::vector<qn::storefronts::CoverRequest> requests;
    {
        qn::StoreLock lock(store.mutex);
        store.batch([&] {
            for (int i = 0; i < 2 * kGames; ++i) {
                qn::Game game;
                game.id = "steam-" + std::to_string(2000 + i);
                game.title = "Steam game " + std::to_string(i);
                game.librarySourceID = "steam";
                game.storefrontGameID = std::to_string(2000 + i);
                if (i >= kGames) game.storefrontPlatforms = "windows";  // installed: nothing to ask
                game.sortOrder = i;
                store.upsertGame(game);
                if (i >= kGames) requests.push_back({game.id, "steam:" + game.storefrontGameID, ""});
            }
        });
    }

    std::vector<double> floors, closes;
    bool allEnded = true;
    for (int run = 0; run < runs; ++run) {
        floors.push_back(floorMs());
        const double ms = closingMs(requests);
        allEnded = allEnded && ms >= 0;
        if (ms >= 0) closes.push_back(ms);
    }
    store.close();
    if (closes.empty()) {
        std::printf("FAILED: no run's jobs ended at the stop\n");
        return 1;
    }
    const double floor = qn::bench::median(floors);
    const double close = qn::bench::median(closes);
    qn::bench::Goals goals(quick);
    std::printf("closing during a stalled storefront import, median of %d runs\n", runs);
    std::printf("  floor (a job's cancel reaching six pausing threads, joined): %8.2f ms\n", floor);
    std::printf("  job runner stopped, %d cover checks and the platform check waiting: %8.2f ms (%.3fx the floor)\n",
                kWorkers, close, close / floor);
    std::printf("  %.3f of the %.0f ms goal: %s\n", close / kGoalMs, kGoalMs,
                goals.check(allEnded && close < kGoalMs, "close during a stalled import"));
    const int verdict = goals.finish();
    return allEnded ? verdict : 1;
}
