#include "foundation/task_queue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <string>

#include "foundation/contracts.h"
#include "foundation/guarded.h"
#include "foundation/log.h"

namespace qn::ui {
namespace {

// Static storage: workers may post until the very end of the process.
Guarded<std::deque<std::function<void()>>> tasks;
std::condition_variable taskPosted;

}  // namespace

void postToMainThread(std::function<void()> task) {
    tasks.lock()->push_back(std::move(task));
    taskPosted.notify_all();
}

void runMainThreadTasks() {
    QN_ASSERT(onUiThread(), "UI thread");
    std::deque<std::function<void()>> taken;
    taken.swap(*tasks.lock());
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
    auto waiting = tasks.lock();
    return waiting.waitFor(taskPosted, limit, [&] { return !waiting->empty(); });
}

}  // namespace qn::ui
