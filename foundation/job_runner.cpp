#include "foundation/job_runner.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/contracts.h"
#include "foundation/log.h"
#include "platform/mutex.h"

namespace qn {
namespace detail {

struct JobState : std::enable_shared_from_this<JobState> {
    AtShutdown atShutdown = AtShutdown::Skip;
    std::weak_ptr<RunnerCore> runner;
    // Taken out by the thread that runs or drops the job, under the runner's mutex.
    std::function<void()> work;

    std::atomic<bool> cancelled{false};
    std::atomic<bool> started{false};

    Mutex mutex;
    std::condition_variable changed;  // the job ended, or was asked to cancel
    bool ended QN_GUARDED_BY(mutex) = false;
    // The cancel hooks alive on the job's thread; a cancel runs them while holding the mutex, so
    // a hook is never destroyed while it runs.
    std::vector<const std::function<void()>*> hooks QN_GUARDED_BY(mutex);

    void markEnded() {
        MutexLock lock(mutex);
        ended = true;
        changed.notify_all();
    }
};

struct RunnerCore {
    std::chrono::milliseconds idleLifetime{0};
    Mutex mutex;
    std::condition_variable wake;   // a job was posted, or the threads are to end
    std::condition_variable quiet;  // a job or a thread ended
    // Jobs posted and not yet taken by a thread: only for a moment, unless no new thread could
    // be started.
    std::deque<std::shared_ptr<JobState>> queue QN_GUARDED_BY(mutex);
    std::vector<std::shared_ptr<JobState>> running QN_GUARDED_BY(mutex);
    std::vector<std::thread> threads QN_GUARDED_BY(mutex);  // running a job or waiting for one
    // The last thread that ended for want of work; the next one to end, or stop, joins it.
    std::thread ended QN_GUARDED_BY(mutex);
    int idleThreads QN_GUARDED_BY(mutex) = 0;
    bool stopping QN_GUARDED_BY(mutex) = false;
    bool exiting QN_GUARDED_BY(mutex) = false;  // threads return once the queue is empty

    bool idle() const QN_REQUIRES(mutex) { return queue.empty() && running.empty(); }

    // The calling thread leaves the pool: its handle takes the place of the one that ended
    // before it, which comes back to be joined.
    std::thread leave() QN_REQUIRES(mutex) {
        const auto self = std::find_if(threads.begin(), threads.end(),
                                       [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
        std::thread previous = std::move(ended);
        ended = std::move(*self);
        threads.erase(self);
        return previous;
    }
};

}  // namespace detail

namespace {

using detail::JobState;
using detail::RunnerCore;

thread_local JobState* currentJob = nullptr;

void runJob(JobState& job, std::function<void()>& work) {
    currentJob = &job;
    try {
        work();  // an empty job throws std::bad_function_call, handled like any failure
    } catch (const std::exception& error) {
        log(std::string("background job failed: ") + error.what());
    } catch (...) {
        log("background job failed");
    }
    // What the job captured goes on its own thread, while it still counts as running.
    try {
        work = nullptr;
    } catch (...) {
        log("background job failed while ending");
    }
    currentJob = nullptr;
}

// Ends a job that never started; what it captured goes on the calling thread.
void drop(JobState& job, std::function<void()> work) {
    try {
        work = nullptr;
    } catch (...) {
        log("background job failed while being dropped");
    }
    job.markEnded();
}

void threadLoop(const std::shared_ptr<RunnerCore>& core) {
    std::shared_ptr<JobState> finished;
    for (;;) {
        std::shared_ptr<JobState> job;
        std::function<void()> work;
        std::thread previous;
        {
            MutexLock lock(core->mutex);
            // The thread counts as idle in the same step as its job stops counting as running, so
            // whoever sees the runner idle finds this thread ready for the next job.
            if (finished) {
                core->running.erase(std::find(core->running.begin(), core->running.end(), finished));
                finished.reset();
                core->quiet.notify_all();
            }
            ++core->idleThreads;
            const bool woken = lock.waitFor(core->wake, core->idleLifetime, [&]() QN_REQUIRES(core->mutex) {
                return !core->queue.empty() || core->exiting;
            });
            --core->idleThreads;
            if (core->queue.empty()) {
                if (!woken && !core->exiting) {
                    previous = core->leave();
                    core->quiet.notify_all();
                    lock.unlock();
                    if (previous.joinable()) previous.join();
                }
                return;
            }
            job = std::move(core->queue.front());
            core->queue.pop_front();
            work = std::move(job->work);
            // Cancelled while its cancel was still on the way to the queue: it never starts.
            if (!job->cancelled) {
                job->started = true;
                core->running.push_back(job);
            }
        }
        if (!job->started) {
            drop(*job, std::move(work));
            core->quiet.notify_all();
            continue;
        }
        runJob(*job, work);
        job->markEnded();
        finished = std::move(job);
    }
}

}  // namespace

void JobHandle::cancel() const {
    if (!state_) return;
    {
        // The flag and the hooks together: a job that sees the flag and lets go of a hook waits
        // until the hook has run.
        MutexLock lock(state_->mutex);
        if (state_->cancelled.exchange(true)) return;
        for (const std::function<void()>* hook : state_->hooks) (*hook)();
        state_->changed.notify_all();  // wakes the job's pauses
    }
    std::optional<std::function<void()>> dropped;
    if (std::shared_ptr<RunnerCore> core = state_->runner.lock()) {
        MutexLock lock(core->mutex);
        auto queued = std::find(core->queue.begin(), core->queue.end(), state_);
        if (queued != core->queue.end()) {
            dropped = std::move(state_->work);
            core->queue.erase(queued);
        }
        core->quiet.notify_all();
    }
    if (dropped) drop(*state_, std::move(*dropped));
}

bool JobHandle::cancelRequested() const { return state_ && state_->cancelled.load(); }

bool JobHandle::started() const { return state_ && state_->started.load(); }

bool JobHandle::ended() const {
    if (!state_) return true;
    MutexLock lock(state_->mutex);
    return state_->ended;
}

void JobHandle::wait() const {
    if (!state_) return;
    QN_ASSERT(currentJob != state_.get(), "a job never waits for itself");
    MutexLock lock(state_->mutex);
    lock.wait(state_->changed, [&]() QN_REQUIRES(state_->mutex) { return state_->ended; });
}

bool JobHandle::waitFor(std::chrono::milliseconds limit) const {
    if (!state_) return true;
    QN_ASSERT(currentJob != state_.get(), "a job never waits for itself");
    MutexLock lock(state_->mutex);
    return lock.waitFor(state_->changed, limit, [&]() QN_REQUIRES(state_->mutex) { return state_->ended; });
}

JobRunner::JobRunner(Poster toUiThread, std::chrono::milliseconds idleLifetime)
    : core_(std::make_shared<RunnerCore>()), toUiThread_(std::move(toUiThread)) {
    core_->idleLifetime = idleLifetime;
}

JobRunner::~JobRunner() {
    while (!stop(std::chrono::hours(1))) {
    }
}

JobHandle JobRunner::post(std::function<void()> job, AtShutdown atShutdown) {
    auto state = std::make_shared<JobState>();
    state->atShutdown = atShutdown;
    state->runner = core_;
    {
        MutexLock lock(core_->mutex);
        const bool refused = core_->exiting || (core_->stopping && atShutdown != AtShutdown::Block);
        if (!refused) {
            state->work = std::move(job);
            core_->queue.push_back(state);
            // Every job not yet taken has an idle thread of its own, or a new one.
            if (core_->queue.size() > static_cast<size_t>(core_->idleThreads)) {
                try {
                    core_->threads.emplace_back(threadLoop, core_);
                } catch (const std::system_error&) {
                    // Without any thread the job could never run: the caller hears of it.
                    if (core_->threads.empty()) {
                        core_->queue.pop_back();
                        throw;
                    }
                    log("background job waits for a busy thread: no new thread could be started");
                }
            }
            core_->wake.notify_one();
            return JobHandle(state);
        }
    }
    log("background job not started: the program is ending");
    state->cancelled = true;
    drop(*state, std::move(job));
    return JobHandle(state);
}

bool JobRunner::stop(std::chrono::milliseconds limit) {
    std::vector<std::pair<std::shared_ptr<JobState>, std::function<void()>>> dropped;
    std::vector<std::shared_ptr<JobState>> toCancel;
    {
        MutexLock lock(core_->mutex);
        if (!core_->stopping) {
            core_->stopping = true;
            std::deque<std::shared_ptr<JobState>> kept;
            for (std::shared_ptr<JobState>& job : core_->queue) {
                if (job->atShutdown == AtShutdown::Block) {
                    kept.push_back(std::move(job));
                } else {
                    job->cancelled = true;
                    std::function<void()> work = std::move(job->work);
                    dropped.emplace_back(std::move(job), std::move(work));
                }
            }
            core_->queue.swap(kept);
            for (const std::shared_ptr<JobState>& job : core_->running) {
                if (job->atShutdown == AtShutdown::Skip) toCancel.push_back(job);
            }
        }
    }
    for (auto& [job, work] : dropped) drop(*job, std::move(work));
    for (const std::shared_ptr<JobState>& job : toCancel) JobHandle(job).cancel();

    std::vector<std::thread> threads;
    {
        MutexLock lock(core_->mutex);
        const bool quiet =
            lock.waitFor(core_->quiet, limit, [&]() QN_REQUIRES(core_->mutex) { return core_->idle(); });
        if (!quiet) {
            log("Shutdown: " + std::to_string(core_->running.size() + core_->queue.size()) +
                " background job(s) still running after " + std::to_string(limit.count()) + " ms");
            return false;
        }
        core_->exiting = true;
        threads.swap(core_->threads);
        threads.push_back(std::move(core_->ended));
    }
    core_->wake.notify_all();
    for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    return true;
}

bool JobRunner::waitUntilIdle(std::chrono::milliseconds limit) {
    MutexLock lock(core_->mutex);
    return lock.waitFor(core_->quiet, limit, [&]() QN_REQUIRES(core_->mutex) { return core_->idle(); });
}

bool JobRunner::stopping() const {
    MutexLock lock(core_->mutex);
    return core_->stopping;
}

int JobRunner::threadCount() const {
    MutexLock lock(core_->mutex);
    return static_cast<int>(core_->threads.size());
}

bool JobRunner::waitUntilThreadsAtMost(int count, std::chrono::milliseconds limit) {
    MutexLock lock(core_->mutex);
    return lock.waitFor(core_->quiet, limit, [&]() QN_REQUIRES(core_->mutex) {
        return core_->threads.size() <= static_cast<size_t>(std::max(count, 0));
    });
}

bool currentJobCancelled() { return currentJob != nullptr && currentJob->cancelled.load(); }

std::function<void()> partOfCurrentJob(std::function<void()> work) {
    if (currentJob == nullptr) return work;
    return [job = currentJob->shared_from_this(), work = std::move(work)] {
        // The thread may run other work afterwards (the caller's own thread, when it takes a
        // share): what it was part of before comes back however the work ends.
        struct Restore {
            JobState* previous = currentJob;
            ~Restore() { currentJob = previous; }
        } restore;
        currentJob = job.get();
        work();
    };
}

bool sleepUnlessCancelled(std::chrono::milliseconds duration) {
    if (currentJob == nullptr) {
        if (duration.count() > 0) std::this_thread::sleep_for(duration);
        return true;
    }
    JobState& job = *currentJob;
    MutexLock lock(job.mutex);
    return !lock.waitFor(job.changed, duration, [&job] { return job.cancelled.load(); });
}

CancelHook::CancelHook(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {
    if (currentJob == nullptr || !onCancel_) return;
    job_ = currentJob->shared_from_this();
    {
        MutexLock lock(job_->mutex);
        if (!job_->cancelled.load()) {
            job_->hooks.push_back(&onCancel_);
            return;
        }
    }
    job_.reset();
    onCancel_();
}

CancelHook::~CancelHook() {
    if (!job_) return;
    MutexLock lock(job_->mutex);
    job_->hooks.erase(std::find(job_->hooks.begin(), job_->hooks.end(), &onCancel_));
}

}  // namespace qn
