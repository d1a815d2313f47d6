#include "foundation/jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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
};

// A capture whose destruction marks the end of a job: the runner destroys the job on its thread
// once the job has returned or thrown.
std::shared_ptr<int> endMarker(const std::shared_ptr<Counter>& ended) {
    return std::shared_ptr<int>(new int(0), [ended](int* p) {
        delete p;
        ended->add();
    });
}

struct NotAnException {
    int code = 7;
};

TEST(RunAsync, ThrowingJobsEndQuietlyAndLaterJobsRun) {
    auto ended = std::make_shared<Counter>();
    runAsync([marker = endMarker(ended)] { throw std::runtime_error("disk gone"); });
    runAsync([marker = endMarker(ended)] { throw NotAnException{}; });
    runAsync([marker = endMarker(ended)] { throw 42; });
    runAsync(std::function<void()>());  // an empty job fails like a throwing one
    ASSERT_TRUE(ended->waitFor(3));

    auto ran = std::make_shared<Counter>();
    runAsync([ran] { ran->add(); });
    EXPECT_TRUE(ran->waitFor(1));
}

TEST(RunAsync, ReturnsAtOnceAndRunsOnAnotherThread) {
    auto done = std::make_shared<Counter>();
    auto release = std::make_shared<Counter>();
    auto jobThread = std::make_shared<std::thread::id>();
    runAsync([=] {
        *jobThread = std::this_thread::get_id();
        done->add();
        release->waitFor(1);  // the caller has already moved on when this is released
        done->add();
    });
    ASSERT_TRUE(done->waitFor(1));
    EXPECT_NE(*jobThread, std::this_thread::get_id());
    release->add();
    EXPECT_TRUE(done->waitFor(2));
}

TEST(RunAsync, ManyJobsRunAtTheSameTime) {
    // Every job waits until all of them have started, which only completes when each has a
    // thread of its own.
    constexpr int kJobs = 32;
    auto started = std::make_shared<Counter>();
    auto allMet = std::make_shared<Counter>();
    for (int i = 0; i < kJobs; ++i) {
        runAsync([=] {
            started->add();
            if (started->waitFor(kJobs)) allMet->add();
        });
    }
    EXPECT_TRUE(allMet->waitFor(kJobs));
}

}  // namespace
}  // namespace qn
