#include "covers/cover_jobs.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/jobs.h"
#include "foundation/log.h"

namespace qn::covers {
namespace {

struct Jobs {
    std::mutex mutex;
    std::condition_variable changed;  // a counted job ended, or the batch thread went idle
    std::condition_variable batchWake;  // work was handed over, or closing began
    int counted = 0;
    bool closing = false;
    std::thread batchThread;
    std::optional<std::function<void()>> batchWork;
    bool batchBusy = false;
};

// Jobs may outlive a test's or the program's static objects; this state is never destroyed.
Jobs& jobs() {
    static Jobs* state = new Jobs;
    return *state;
}

void batchLoop() {
    Jobs& j = jobs();
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(j.mutex);
            // Work handed over from within the last piece (a replayed request) keeps it busy.
            j.batchBusy = j.batchWork.has_value();
            j.changed.notify_all();
            j.batchWake.wait(lock, [&] { return j.batchWork.has_value() || j.closing; });
            if (!j.batchWork) return;
            work = std::move(*j.batchWork);
            j.batchWork.reset();
            j.batchBusy = true;
        }
        try {
            work();
        } catch (...) {
            log("Cover batch ended by an unexpected error");
        }
    }
}

}  // namespace

CoverJobTicket::~CoverJobTicket() {
    Jobs& j = jobs();
    std::lock_guard<std::mutex> lock(j.mutex);
    --j.counted;
    j.changed.notify_all();
}

std::unique_ptr<CoverJobTicket> admitCoverJob() {
    Jobs& j = jobs();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.closing) return nullptr;
    ++j.counted;
    return std::unique_ptr<CoverJobTicket>(new CoverJobTicket);
}

bool runCoverJob(std::function<void()> job) {
    std::shared_ptr<CoverJobTicket> ticket = admitCoverJob();
    if (!ticket) return false;
    runAsync([ticket, job = std::move(job)] { job(); });
    return true;
}

bool runOnBatchThread(std::function<void()> work) {
    Jobs& j = jobs();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.closing) return false;
    j.batchWork = std::move(work);
    j.batchBusy = true;
    if (!j.batchThread.joinable()) j.batchThread = std::thread(batchLoop);
    j.batchWake.notify_all();
    return true;
}

bool coverJobsClosing() {
    Jobs& j = jobs();
    std::lock_guard<std::mutex> lock(j.mutex);
    return j.closing;
}

bool closeCoverJobs(std::chrono::milliseconds limit) {
    Jobs& j = jobs();
    std::unique_lock<std::mutex> lock(j.mutex);
    j.closing = true;
    j.batchWake.notify_all();
    const bool ended = j.changed.wait_for(lock, limit, [&] { return j.counted == 0 && !j.batchBusy; });
    if (j.batchThread.joinable()) {
        if (ended) {
            // Idle and told to close: it returns at once.
            std::thread thread = std::move(j.batchThread);
            lock.unlock();
            thread.join();
        } else {
            j.batchThread.detach();
        }
    }
    if (!ended) log("Cover jobs still running at exit; they write nothing more");
    return ended;
}

bool waitForCoverJobsForTesting(std::chrono::milliseconds limit) {
    Jobs& j = jobs();
    std::unique_lock<std::mutex> lock(j.mutex);
    return j.changed.wait_for(lock, limit, [&] { return j.counted == 0 && !j.batchBusy; });
}

void reopenCoverJobsForTesting() {
    Jobs& j = jobs();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.closing = false;
}

}  // namespace qn::covers
