#include "foundation/task_queue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <string>

#include "foundation/contracts.h"
#include "foundation/log.h"
#include "platform/mutex.h"

namespace qn::ui {
namespace {

// Static storage: workers may post until the very end of the process.
Mutex taskMutex;
std::condition_variable taskPosted;
std::deque<std::function<void()>> tasks QN_GUARDED_BY(taskMutex);
void (*waker)() QN_GUARDED_BY(taskMutex) = nullptr;

}  // namespace

void postToMainThread(std::function<void()> task) {
    {
        MutexLock lock(taskMutex);
        tasks.push_back(std::move(task));
        // Under the lock, so that whoever clears the waker knows it is not running any more.
        if (waker != nullptr) waker();
    }
    taskPosted.notify_all();
}

void setMainThreadWaker(void (*wake)()) {
    MutexLock lock(taskMutex);
    waker = wake;
}

void runMainThreadTasks() {
    QN_ASSERT(onUiThread(), "UI thread");
    std::deque<std::function<void()>> taken;
    {
        MutexLock lock(taskMutex);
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
    MutexLock lock(taskMutex);
    return lock.waitFor(taskPosted, limit, []() QN_REQUIRES(taskMutex) { return !tasks.empty(); });
}

}  // namespace qn::ui
