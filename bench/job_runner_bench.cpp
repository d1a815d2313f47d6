// What a background job costs on the job runner, beside the floor of the same run: a plain
// std::thread started for the work and joined, taken in turn with the jobs so both see the same load
// on the machine. Medians of many runs, in microseconds:
//   - post to start and post to end of a job that finds an idle thread (the usual case),
//   - post to start of a job that needs a new thread (nothing idle),
//   - post to start of a quick job while 64 jobs are blocked (it must not wait for them),
//   - a thousand jobs in a row, each waited for: how many threads they used.
// The goals: a job on an idle thread costs less than starting and joining a thread; one that needs
// a thread costs at most twice a thread's start; a quick job beside blocked ones starts as fast as
// one on an idle thread (within twice the thread start); a row of jobs uses one thread.
// --quick: 20 runs of each, no goal.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "bench/goals.h"
#include "bench/timing.h"
#include "foundation/job_runner.h"
#include "testing/changes.h"
#include "testing/gate.h"

namespace {

using Clock = std::chrono::steady_clock;
using qn::bench::median;

constexpr int kRuns = 2000;
constexpr int kNewThreadRuns = 500;
constexpr int kQuickRuns = 20;
constexpr int kBlocked = 64;
constexpr auto kGiveUp = std::chrono::seconds(30);

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Figures {
    double start = 0;  // median post (or thread creation) to the work's first line
    double end = 0;    // median post to the end observed by the waiter
};

struct Samples {
    std::vector<double> starts, ends;
    void add(Clock::time_point before, Clock::time_point began, Clock::time_point after) {
        starts.push_back(microseconds(began - before));
        ends.push_back(microseconds(after - before));
    }
    Figures medians() const { return {median(starts), median(ends)}; }
};

// The floor: a thread started for the work and joined.
void plainThread(Samples& samples) {
    Clock::time_point began;
    const Clock::time_point before = Clock::now();
    std::thread thread([&began] { began = Clock::now(); });
    thread.join();
    samples.add(before, began, Clock::now());
}

// One job, posted once the runner is idle (and, when asked, has no thread left), waited for.
void oneJob(qn::JobRunner& runner, bool noThreadLeft, Samples& samples) {
    runner.waitUntilIdle(kGiveUp);
    if (noThreadLeft) runner.waitUntilThreadsAtMost(0, kGiveUp);
    auto began = std::make_shared<Clock::time_point>();
    const Clock::time_point before = Clock::now();
    runner.post([began] { *began = Clock::now(); }).wait();
    samples.add(before, *began, Clock::now());
}

// Jobs and plain threads taken in turn, so both see the same load on the machine.
std::pair<Figures, Figures> jobsBesideThreads(qn::JobRunner& runner, int runs, bool noThreadLeft) {
    Samples jobs, threads;
    for (int run = 0; run < runs; ++run) {
        plainThread(threads);
        oneJob(runner, noThreadLeft, jobs);
    }
    return {jobs.medians(), threads.medians()};
}

// Quick jobs posted while kBlocked jobs hold their threads; NaN when they did not all start.
double quickBesideBlocked(qn::JobRunner& runner, int runs) {
    qn::test::Gate release;
    std::atomic<int> blocked{0};
    qn::test::Changes arrivals;
    std::vector<qn::JobHandle> holding;
    for (int i = 0; i < kBlocked; ++i) {
        holding.push_back(runner.post([&] {
            ++blocked;
            arrivals.changed();
            release.wait();
        }));
    }
    const bool allBlocked = arrivals.waitUntil([&] { return blocked.load() == kBlocked; }, kGiveUp);
    if (!allBlocked) std::fprintf(stderr, "only %d of the %d blocking jobs started\n", blocked.load(), kBlocked);
    std::vector<double> starts;
    for (int run = 0; run < runs; ++run) {
        auto began = std::make_shared<Clock::time_point>();
        const Clock::time_point before = Clock::now();
        runner.post([began] { *began = Clock::now(); }).wait();
        starts.push_back(microseconds(*began - before));
    }
    release.open();
    for (const qn::JobHandle& job : holding) job.wait();
    // Not beside them all, the figure is not the one the goal is about: NaN misses it.
    return allBlocked ? median(starts) : std::nan("");
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const int runs = quick ? kQuickRuns : kRuns;
    const int newThreadRuns = quick ? kQuickRuns : kNewThreadRuns;
    const int row = quick ? kQuickRuns : 1000;
    qn::bench::Goals goals(quick);
    std::printf("Background jobs, medians (microseconds), each beside the floor of plain threads\n");
    std::printf("started and joined in turn with it\n");

    qn::JobRunner runner({});
    const auto [idle, idleFloor] = jobsBesideThreads(runner, runs, false);
    std::printf("  job on an idle thread (%d runs)       %8.1f us to start, %8.1f us to end\n", runs, idle.start,
                idle.end);
    std::printf("    floor: a std::thread                %8.1f us to start, %8.1f us to join\n", idleFloor.start,
                idleFloor.end);
    std::printf("    post to end %.2f of a thread's start and join (goal below 1): %s\n", idle.end / idleFloor.end,
                goals.check(idle.end < idleFloor.end, "idle-thread job"));

    qn::JobRunner fresh({}, std::chrono::milliseconds(0));
    const auto [created, createdFloor] = jobsBesideThreads(fresh, newThreadRuns, true);
    std::printf("  job that needs a new thread (%d runs)  %8.1f us to start, %8.1f us to end\n", newThreadRuns,
                created.start, created.end);
    std::printf("    floor: a std::thread                %8.1f us to start, %8.1f us to join\n",
                createdFloor.start, createdFloor.end);
    std::printf("    post to start %.2f of a thread's start (goal at most 2): %s\n",
                created.start / createdFloor.start, goals.check(created.start <= 2 * createdFloor.start, "new-thread job"));

    const double besideBlocked = quickBesideBlocked(runner, runs);
    std::printf("  quick job beside %d blocked ones (%d runs) %8.1f us to start\n", kBlocked, runs, besideBlocked);
    std::printf("    %.2f of a thread's start (goal at most 2): %s\n", besideBlocked / idleFloor.start,
                goals.check(besideBlocked <= 2 * idleFloor.start, "quick job beside blocked ones"));

    qn::JobRunner inARow({});
    Samples ignored;
    for (int run = 0; run < row; ++run) oneJob(inARow, false, ignored);
    const int threads = inARow.threadCount();
    std::printf("  %d jobs in a row used %d thread(s) (goal 1): %s\n", row, threads,
                goals.check(threads == 1, "idle thread reused"));

    runner.stop(kGiveUp);
    fresh.stop(kGiveUp);
    inARow.stop(kGiveUp);
    return goals.finish();
}
