#include "covers/cover_jobs.h"

#include <condition_variable>
#include <optional>

#include "foundation/jobs.h"
#include "foundation/log.h"
#include "platform/mutex.h"

namespace qn::covers {
namespace {

struct Jobs {
    Mutex mutex;
    std::condition_variable changed;  // a counted job ended, or the batch job went idle
    int counted QN_GUARDED_BY(mutex) = 0;
    bool closing QN_GUARDED_BY(mutex) = false;
    std::optional<std::function<void()>> batchWork QN_GUARDED_BY(mutex);
    bool batchBusy QN_GUARDED_BY(mutex) = false;  // the batch job is queued or running
};

Jobs& jobs() {
    static Jobs state;
    return state;
}

// Held by the batch job: a job that never starts (the program is ending) leaves the batch idle
// again. A job that ran went idle itself, in the same step that found no work left, so that work
// handed over just then starts a new job instead of being lost.
struct BatchTicket {
    bool started = false;
    BatchTicket() = default;
    BatchTicket(const BatchTicket&) = delete;
    BatchTicket& operator=(const BatchTicket&) = delete;
    ~BatchTicket() {
        if (started) return;
        Jobs& j = jobs();
        MutexLock lock(j.mutex);
        j.batchWork.reset();
        j.batchBusy = false;
        j.changed.notify_all();
    }
};

void batchJob() {
    Jobs& j = jobs();
    for (;;) {
        std::function<void()> work;
        {
            MutexLock lock(j.mutex);
            // Work handed over from within the last piece (a replayed request) keeps it going.
            if (!j.batchWork) {
                j.batchBusy = false;
                j.changed.notify_all();
                return;
            }
            work = std::move(*j.batchWork);
            j.batchWork.reset();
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
    MutexLock lock(j.mutex);
    --j.counted;
    j.changed.notify_all();
}

std::unique_ptr<CoverJobTicket> admitCoverJob() {
    Jobs& j = jobs();
    MutexLock lock(j.mutex);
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
    {
        MutexLock lock(j.mutex);
        if (j.closing) return false;
        j.batchWork = std::move(work);
        if (j.batchBusy) return true;
        j.batchBusy = true;
    }
    runAsync([ticket = std::make_shared<BatchTicket>()] {
        ticket->started = true;
        batchJob();
    });
    return true;
}

bool coverJobsClosing() {
    Jobs& j = jobs();
    MutexLock lock(j.mutex);
    return j.closing;
}

void closeCoverJobs() {
    Jobs& j = jobs();
    MutexLock lock(j.mutex);
    j.closing = true;
}

bool waitForCoverJobs(std::chrono::milliseconds limit) {
    Jobs& j = jobs();
    MutexLock lock(j.mutex);
    return lock.waitFor(j.changed, limit,
                        [&]() QN_REQUIRES(j.mutex) { return j.counted == 0 && !j.batchBusy; });
}

void reopenCoverJobsForTesting() {
    Jobs& j = jobs();
    MutexLock lock(j.mutex);
    j.closing = false;
}

}  // namespace qn::covers
