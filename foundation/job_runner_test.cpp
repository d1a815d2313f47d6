#include "foundation/job_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/gate.h"
#include "testing/thread_count.h"

namespace qn {
namespace {

// Bounds every wait so a broken runner fails the test instead of hanging it; never reached
// when the runner works.
constexpr auto kGiveUp = std::chrono::seconds(30);

struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    int value = 0;

    void add() {
        std::lock_guard lock(mutex);
        ++value;
        changed.notify_all();
    }
    bool waitFor(int target) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kGiveUp, [&] { return value >= target; });
    }
    int now() {
        std::lock_guard lock(mutex);
        return value;
    }
};

// The UI thread's queue, drained by the test's own thread.
struct UiQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;

    JobRunner::Poster poster() {
        return [this](std::function<void()> task) {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        };
    }
    void runAll() {
        std::deque<std::function<void()>> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(tasks);
        }
        for (auto& task : taken) task();
    }
};

// Releases a gate when the test ends early, so a job held at it never keeps the runner's stop
// waiting.
struct Opener {
    test::Gate& gate;
    ~Opener() { gate.open(); }
};

TEST(JobRunner, ShutdownCancelsRunningSkipJobsWaitsForTheRestAndStartsOnlyBlockJobs) {
    JobRunner runner({});
    // Three running jobs, one of each kind, until shutdown reaches them.
    struct Running {
        AtShutdown kind;
        bool cancelSeen = false;
    };
    std::vector<Running> running = {{AtShutdown::Skip}, {AtShutdown::Finish}, {AtShutdown::Block}};
    test::Gate release;
    Opener opener{release};
    auto started = std::make_shared<Counter>();
    std::vector<JobHandle> runningHandles;
    for (Running& job : running) {
        runningHandles.push_back(runner.post(
            [&job, &release, started] {
                std::atomic<bool> hookRan{false};
                const CancelHook hook([&] { hookRan = true; });
                started->add();
                if (job.kind == AtShutdown::Skip) {
                    while (!hookRan) std::this_thread::yield();
                } else {
                    release.wait();
                }
                job.cancelSeen = currentJobCancelled() || hookRan;
            },
            job.kind));
    }
    ASSERT_TRUE(started->waitFor(3));

    bool stopped = false;
    std::thread stopping([&] { stopped = runner.stop(kGiveUp); });
    // The running Skip job sees the cancel and ends; the other two still hold the shutdown.
    ASSERT_TRUE(runningHandles[0].waitFor(kGiveUp));
    EXPECT_TRUE(running[0].cancelSeen);
    EXPECT_FALSE(runningHandles[1].ended());
    EXPECT_FALSE(runningHandles[2].ended());

    // Shutdown has begun: a new Skip or Finish job never starts, a Block job still does.
    while (!runner.stopping()) std::this_thread::yield();
    struct Late {
        AtShutdown kind;
        bool expectRuns;
    };
    const std::vector<Late> late = {{AtShutdown::Skip, false}, {AtShutdown::Finish, false}, {AtShutdown::Block, true}};
    auto ran = std::make_shared<std::vector<AtShutdown>>();
    auto ranMutex = std::make_shared<std::mutex>();
    std::vector<JobHandle> lateHandles;
    for (const Late& job : late) {
        lateHandles.push_back(runner.post(
            [kind = job.kind, ran, ranMutex] {
                std::lock_guard lock(*ranMutex);
                ran->push_back(kind);
            },
            job.kind));
        if (!job.expectRuns) {
            EXPECT_TRUE(lateHandles.back().ended());
            EXPECT_TRUE(lateHandles.back().cancelRequested());
        }
    }

    release.open();
    stopping.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(running[1].cancelSeen) << "a running Finish job is left to finish";
    EXPECT_FALSE(running[2].cancelSeen) << "a running Block job is left to finish";
    for (size_t i = 0; i < late.size(); ++i) {
        EXPECT_TRUE(lateHandles[i].ended()) << i;
        EXPECT_EQ(lateHandles[i].started(), late[i].expectRuns) << i;
    }
    EXPECT_EQ(*ran, std::vector<AtShutdown>{AtShutdown::Block});
}

TEST(JobRunner, ABlockJobHoldsTheShutdownUntilItEnds) {
    JobRunner runner({});
    test::Gate gate;
    Opener opener{gate};
    const JobHandle job = runner.post([&] { gate.wait(); }, AtShutdown::Block);
    ASSERT_TRUE(gate.waitArrival());
    EXPECT_FALSE(runner.stop(std::chrono::milliseconds(50)));
    EXPECT_FALSE(job.ended());
    gate.open();
    EXPECT_TRUE(runner.stop(kGiveUp));
    EXPECT_TRUE(job.ended());
    EXPECT_EQ(runner.threadCount(), 0);
}

TEST(JobRunner, ACancelReachesARunningJobAndOneNotYetStartedNeverRuns) {
    JobRunner runner({});
    auto hookRan = std::make_shared<Counter>();
    const JobHandle running = runner.post([hookRan] {
        CancelHook hook([hookRan] { hookRan->add(); });
        while (!currentJobCancelled()) std::this_thread::yield();
    });
    while (!running.started()) std::this_thread::yield();
    running.cancel();
    EXPECT_TRUE(running.waitFor(kGiveUp));
    EXPECT_EQ(hookRan->now(), 1);
    EXPECT_TRUE(running.cancelRequested());

    // Cancelled as soon as it was posted, a job either never starts, starts cancelled, or had
    // started before the cancel (an idle thread takes a job at once): once cancel() has returned,
    // the job never goes on as if nobody had cancelled it.
    for (int i = 0; i < 50; ++i) {
        auto cancelReturned = std::make_shared<std::atomic<bool>>(false);
        auto ranUncancelled = std::make_shared<std::atomic<bool>>(false);
        const JobHandle job = runner.post([cancelReturned, ranUncancelled] {
            // Read in this order: a cancel that had returned must be seen.
            if (cancelReturned->load() && !currentJobCancelled()) *ranUncancelled = true;
        });
        job.cancel();
        cancelReturned->store(true);
        ASSERT_TRUE(job.waitFor(kGiveUp));
        EXPECT_TRUE(job.cancelRequested());
        EXPECT_FALSE(*ranUncancelled) << i;
    }

    // A hook made after the cancel runs at once, on the job's own thread.
    auto late = std::make_shared<Counter>();
    const JobHandle cancelledFirst = runner.post([late] {
        while (!currentJobCancelled()) std::this_thread::yield();
        CancelHook hook([late] { late->add(); });
    });
    while (!cancelledFirst.started()) std::this_thread::yield();
    cancelledFirst.cancel();
    ASSERT_TRUE(cancelledFirst.waitFor(kGiveUp));
    EXPECT_EQ(late->now(), 1);
    EXPECT_FALSE(currentJobCancelled()) << "outside a job nothing is cancelled";
}

TEST(JobRunner, ACancelReachesTheThreadsAJobStartsAndCutsItsPausesShort) {
    // A job that starts three threads and then, like each of them, pauses for an hour: the cancel
    // reaches all four, their cancel hooks run and every pause ends at once.
    constexpr int kThreads = 3;
    JobRunner runner({});
    auto hooks = std::make_shared<Counter>();
    auto pausing = std::make_shared<Counter>();
    struct Seen {
        std::atomic<bool> pauseCut{false}, cancelled{false}, cancelledAfter{true};
    };
    auto seen = std::make_shared<std::vector<Seen>>(kThreads);
    auto jobPauseCut = std::make_shared<std::atomic<bool>>(false);
    const JobHandle job = runner.post([=] {
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            const std::function<void()> part = partOfCurrentJob([=] {
                const CancelHook hook([hooks] { hooks->add(); });
                pausing->add();
                (*seen)[i].pauseCut = !sleepUnlessCancelled(std::chrono::hours(1));
                (*seen)[i].cancelled = currentJobCancelled();
            });
            threads.emplace_back([=] {
                part();
                // The thread is part of the job only while the work runs.
                (*seen)[i].cancelledAfter = currentJobCancelled();
            });
        }
        *jobPauseCut = !sleepUnlessCancelled(std::chrono::hours(1));
        for (std::thread& thread : threads) thread.join();
    });
    ASSERT_TRUE(pausing->waitFor(kThreads));
    job.cancel();
    ASSERT_TRUE(job.waitFor(kGiveUp));
    EXPECT_TRUE(*jobPauseCut);
    EXPECT_EQ(hooks->now(), kThreads);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE((*seen)[i].pauseCut) << i;
        EXPECT_TRUE((*seen)[i].cancelled) << i;
        EXPECT_FALSE((*seen)[i].cancelledAfter) << i;
    }

    // Outside a job the work is run as it is, and a pause is the whole pause.
    bool ran = false;
    partOfCurrentJob([&] { ran = !currentJobCancelled(); })();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(sleepUnlessCancelled(std::chrono::milliseconds(1)));
}

TEST(JobRunner, ResultsReachTheUiThreadInTheOrderTheJobsEnded) {
    UiQueue ui;
    JobRunner runner(ui.poster());
    // Four jobs run at once and end in the order their gates open: 2, 0, 3, 1.
    std::vector<std::unique_ptr<test::Gate>> gates;
    for (int i = 0; i < 4; ++i) gates.push_back(std::make_unique<test::Gate>());
    std::vector<JobHandle> jobs;
    const std::thread::id testThread = std::this_thread::get_id();
    std::vector<int> results;
    bool allOnUiThread = true;
    for (int i = 0; i < 4; ++i) {
        jobs.push_back(runner.post(
            [i, gate = gates[static_cast<size_t>(i)].get()] {
                gate->wait();
                return i;
            },
            [&](int result) {
                allOnUiThread = allOnUiThread && std::this_thread::get_id() == testThread;
                results.push_back(result);
            }));
    }
    for (int i : {2, 0, 3, 1}) {
        ASSERT_TRUE(gates[static_cast<size_t>(i)]->waitArrival());
        gates[static_cast<size_t>(i)]->open();
        ASSERT_TRUE(jobs[static_cast<size_t>(i)].waitFor(kGiveUp));
    }
    EXPECT_TRUE(results.empty()) << "results wait for the UI thread";
    ui.runAll();
    EXPECT_EQ(results, (std::vector<int>{2, 0, 3, 1}));
    EXPECT_TRUE(allOnUiThread);

    // A job that throws posts no result.
    const JobHandle failing = runner.post([]() -> int { throw std::runtime_error("disk gone"); },
                                          [&](int result) { results.push_back(result); });
    ASSERT_TRUE(failing.waitFor(kGiveUp));
    ui.runAll();
    EXPECT_EQ(results.size(), 4u);
}

TEST(JobRunner, AQuickJobStartsAtOnceHoweverManyJobsBlock) {
    const size_t before = test::threadCount();
    {
        JobRunner runner({});
        // More blocking jobs than any fixed pool would hold; each must be running at once.
        constexpr int kBlocking = 64;
        auto blocked = std::make_shared<Counter>();
        test::Gate release;
        Opener opener{release};
        std::vector<JobHandle> jobs;
        for (int i = 0; i < kBlocking; ++i) {
            jobs.push_back(runner.post([blocked, &release] {
                blocked->add();
                release.wait();
            }));
        }
        ASSERT_TRUE(blocked->waitFor(kBlocking));

        auto quickStarted = std::make_shared<Counter>();
        const JobHandle quick = runner.post([quickStarted] { quickStarted->add(); });
        EXPECT_TRUE(quickStarted->waitFor(1)) << "the quick job waited behind the blocked ones";
        EXPECT_TRUE(quick.waitFor(kGiveUp));
        EXPECT_FALSE(runner.waitUntilIdle(std::chrono::milliseconds(1)));
        EXPECT_EQ(runner.threadCount(), kBlocking + 1);

        release.open();
        ASSERT_TRUE(runner.waitUntilIdle(kGiveUp));
        for (const JobHandle& job : jobs) EXPECT_TRUE(job.ended());
        EXPECT_TRUE(runner.stop(kGiveUp));
        EXPECT_EQ(runner.threadCount(), 0);
    }
    EXPECT_EQ(test::threadCount(), before);
}

TEST(JobRunner, IdleThreadsServeTheNextJobsAndEndWhenNothingComes) {
    const size_t before = test::threadCount();
    {
        // Kept for the default while: one thread serves job after job.
        JobRunner runner({});
        std::vector<std::thread::id> ranOn(5);
        for (std::thread::id& id : ranOn) {
            ASSERT_TRUE(runner.post([&id] { id = std::this_thread::get_id(); }).waitFor(kGiveUp));
            ASSERT_TRUE(runner.waitUntilIdle(kGiveUp));
        }
        EXPECT_EQ(std::count(ranOn.begin(), ranOn.end(), ranOn[0]), 5);
        EXPECT_EQ(runner.threadCount(), 1);
    }
    {
        // Kept for a millisecond: threads end soon after their jobs, and the next job starts a new one.
        JobRunner runner({}, std::chrono::milliseconds(1));
        test::Gate release;
        Opener opener{release};
        auto started = std::make_shared<Counter>();
        std::vector<JobHandle> jobs;
        for (int i = 0; i < 3; ++i) {
            jobs.push_back(runner.post([started, &release] {
                started->add();
                release.wait();
            }));
        }
        ASSERT_TRUE(started->waitFor(3));
        EXPECT_EQ(runner.threadCount(), 3);
        release.open();
        EXPECT_TRUE(runner.waitUntilThreadsAtMost(0, kGiveUp));
        auto ran = std::make_shared<Counter>();
        EXPECT_TRUE(runner.post([ran] { ran->add(); }).waitFor(kGiveUp));
        EXPECT_EQ(ran->now(), 1);
        EXPECT_TRUE(runner.stop(kGiveUp));
        EXPECT_EQ(runner.threadCount(), 0);
    }
    EXPECT_EQ(test::threadCount(), before) << "every thread that ended was joined";
}

TEST(JobRunner, ThrowingJobsEndQuietlyAndLaterJobsRun) {
    JobRunner runner({});
    struct NotAnException {
        int code = 7;
    };
    const std::vector<std::function<void()>> failing = {
        [] { throw std::runtime_error("disk gone"); },
        [] { throw NotAnException{}; },
        [] { throw 42; },
        std::function<void()>(),  // an empty job fails like a throwing one
    };
    for (const auto& job : failing) EXPECT_TRUE(runner.post(job).waitFor(kGiveUp));

    auto ran = std::make_shared<Counter>();
    const JobHandle later = runner.post([ran] { ran->add(); });
    EXPECT_TRUE(later.waitFor(kGiveUp));
    EXPECT_EQ(ran->now(), 1);
}

}  // namespace
}  // namespace qn
