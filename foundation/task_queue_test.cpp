/*
 * Checks how tasks are handed to the UI thread: their order, the wait for them, tasks that post
 * further tasks, and tasks that throw. The test's own thread stands in for the UI thread and calls
 * runMainThreadTasks where the frame loop would. All tests share one static queue, so each begins
 * by running whatever is still queued, which keeps leftovers out of its own results.
 */
#include "foundation/task_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qn::ui {
namespace {

TEST(TaskQueue, TasksFromSeveralThreadsRunOnceEachInPostingOrderPerThread) {
    runMainThreadTasks();
    constexpr int kThreads = 4;
    constexpr int kTasks = 250;
    std::vector<std::pair<int, int>> ran;  // touched only by the thread that runs the tasks
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([t, &ran] {
            for (int i = 0; i < kTasks; ++i) postToMainThread([t, i, &ran] { ran.emplace_back(t, i); });
        });
    }
    // The UI thread keeps draining while the workers post, waiting for them in between.
    while (ran.size() < static_cast<size_t>(kThreads * kTasks)) {
        // Sleeps until something is queued instead of spinning; the limit bounds the wait should a
        // task go missing.
        ASSERT_TRUE(waitForMainThreadTasks(std::chrono::seconds(20)));
        runMainThreadTasks();
    }
    for (auto& poster : posters) poster.join();
    // With the posters joined nothing new can arrive. A task queued twice would run here at the
    // latest and push the count past 1000.
    runMainThreadTasks();

    ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads * kTasks));
    // The index expected next from each thread; a missing entry starts at 0. Tasks of different
    // threads may interleave freely, so order is checked only within a thread.
    std::map<int, int> next;
    for (auto [thread, index] : ran) {
        EXPECT_EQ(index, next[thread]) << "thread " << thread;
        next[thread] = index + 1;
    }
}

TEST(TaskQueue, AWaitForTasksEndsWhenOneIsPostedOrAtItsLimit) {
    runMainThreadTasks();
    EXPECT_FALSE(waitForMainThreadTasks(std::chrono::milliseconds(1)));
    bool ran = false;
    std::thread poster([&] { postToMainThread([&] { ran = true; }); });
    // The post may come before the wait or during it. Both give true, because the wait looks at
    // the queue itself and not only at the notification.
    EXPECT_TRUE(waitForMainThreadTasks(std::chrono::seconds(20)));
    poster.join();
    EXPECT_TRUE(waitForMainThreadTasks(std::chrono::milliseconds(1)));  // it stays queued until run
    runMainThreadTasks();
    EXPECT_TRUE(ran);
}

TEST(TaskQueue, ATaskPostedByATaskRunsOnTheNextTurn) {
    runMainThreadTasks();
    std::vector<std::string> ran;
    // The first run swaps the queue out and so takes these two tasks as one batch. What the first
    // task posts lands in the emptied queue, behind "second" and out of reach of the loop already
    // running.
    postToMainThread([&] {
        ran.push_back("first");
        postToMainThread([&] { ran.push_back("posted by first"); });
    });
    postToMainThread([&] { ran.push_back("second"); });

    runMainThreadTasks();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    runMainThreadTasks();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
    runMainThreadTasks();
    EXPECT_EQ(ran.size(), 3u);
}

TEST(TaskQueue, AThrowingTaskDoesNotStopTheTasksBehindIt) {
    runMainThreadTasks();
    bool after = false;
    postToMainThread([] { throw std::runtime_error("broken task"); });
    postToMainThread([&] { after = true; });
    // The exception is caught around the single task and logged, so the loop goes on to the next
    // one and the caller sees nothing of it.
    EXPECT_NO_THROW(runMainThreadTasks());
    EXPECT_TRUE(after);
}

}  // namespace
}  // namespace qn::ui
