#include "foundation/task_queue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include "foundation/contracts.h"
#include "foundation/log.h"

namespace qn::ui {
namespace {

// Static storage: workers may post until the very end of the process.
std::mutex taskMutex;
std::condition_variable taskPosted;
std::deque<std::function<void()>> tasks;

}  // namespace

void postToMainThread(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        tasks.push_back(std::move(task));
    }
    taskPosted.notify_all();
}

void runMainThreadTasks() {
    QN_ASSERT(onUiThread(), "UI thread");
    std::deque<std::function<void()>> taken;
    {
        std::lock_guard<std::mutex> lock(taskMutex);
        taken.swap(tasks);
    }
    for (auto& task : taken) {
        if (!task) continue;
        // One faulty task must not take the window down with it or starve the tasks behind it.
        try {
            task();
        } catch (const std::exception& e) {
            log(std::string("UI task failed: ") + e.what());
        } catch (...) {
            log("UI task failed with an unknown error");
        }
    }
}

bool waitForMainThreadTasks(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(taskMutex);
    return taskPosted.wait_for(lock, limit, [] { return !tasks.empty(); });
}

}  // namespace qn::ui
