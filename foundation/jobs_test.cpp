#include "foundation/jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace qn {
namespace {

TEST(RunAsync, TheResultReachesTheUiThreadThroughTheTaskQueue) {
    ui::runMainThreadTasks();
    std::thread::id jobThread;
    std::string shown;
    const JobHandle job = runAsync(
        [&] {
            jobThread = std::this_thread::get_id();
            return 7;
        },
        [&](int result) { shown = std::to_string(result); });
    ASSERT_TRUE(job.waitFor(std::chrono::seconds(30)));
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_TRUE(shown.empty()) << "results wait for the UI thread's turn";
    ui::runMainThreadTasks();
    EXPECT_EQ(shown, "7");
}

}  // namespace
}  // namespace qn
