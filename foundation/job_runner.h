#pragma once
// A pool of threads that owns background work: every job starts at once, on a thread of its own
// for as long as it runs (an idle thread of the pool when there is one, else a new one), so a job
// that blocks for minutes never holds up a quick one. A thread with nothing to do waits for the
// next job for a while, then ends. Each job says what shutdown does to it, and the poster gets a
// handle to wait for the job or cancel it. A job's result can go to the UI thread through the task
// queue. When the runner stops, every thread it started has been joined. The program's own runner
// and the calls that use it are in foundation/jobs.h; a runner of its own serves tests.
#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace qn {

// What the start of shutdown does to a job.
enum class AtShutdown {
    Skip,    // not started yet: never starts; running: asked to cancel, and waited for
    Finish,  // not started yet: never starts; running: left to finish, and waited for
    Block,   // runs even when it had not started yet; shutdown waits for it
};

namespace detail {
struct JobState;
struct RunnerCore;
}  // namespace detail

// A posted job, for waiting on it or cancelling it. Copies refer to the same job; an empty
// handle (default-made) refers to none and answers as an ended job.
class JobHandle {
public:
    JobHandle() = default;
    explicit operator bool() const { return state_ != nullptr; }

    // Any thread: a job that has not started never starts; a running one sees
    // currentJobCancelled() and its cancel hooks run. Nothing happens to an ended job.
    void cancel() const;
    bool cancelRequested() const;
    // Whether the job ran (started), and whether it has ended: returned, threw, or was dropped
    // before it started (cancelled, or skipped by shutdown).
    bool started() const;
    bool ended() const;
    // Blocks until the job has ended; never call it from the job itself.
    void wait() const;
    // The same for at most `limit`; true once the job has ended.
    bool waitFor(std::chrono::milliseconds limit) const;

private:
    friend class JobRunner;
    explicit JobHandle(std::shared_ptr<detail::JobState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::JobState> state_;
};

class JobRunner {
public:
    // Hands a task to the UI thread (qn::ui::postToMainThread for the program's runner).
    using Poster = std::function<void(std::function<void()>)>;

    // How long a thread with nothing to do waits for the next job before it ends.
    static constexpr std::chrono::milliseconds kIdleLifetime{30000};

    // Threads start as jobs come; one left idle for `idleLifetime` ends.
    explicit JobRunner(Poster toUiThread, std::chrono::milliseconds idleLifetime = kIdleLifetime);
    // Stops (waiting as long as that takes) when stop has not finished yet.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Any thread: starts the job at once on an idle thread or a new one. Only when the system
    // refuses a new thread does the job wait for a busy one (said in the log); when the runner has
    // no thread at all, the std::system_error reaches the caller and the job never runs.
    // Exceptions never leave the job; an empty job fails like a throwing one. The job and what it
    // captured are destroyed on the thread that ran it. Once shutdown has begun, only a Block job
    // still starts (until stop has ended); any other comes back as an ended handle that never
    // starts.
    JobHandle post(std::function<void()> job, AtShutdown atShutdown = AtShutdown::Skip);
    // Runs `work` as a job and hands its result to `onUiThread` on the UI thread, through the
    // poster. Nothing reaches the UI thread from a job that threw or never started.
    template <typename Work, typename OnUiThread>
        requires std::invocable<OnUiThread&, std::invoke_result_t<Work&>>
    JobHandle post(Work work, OnUiThread onUiThread, AtShutdown atShutdown = AtShutdown::Skip) {
        return post(
            [toUiThread = toUiThread_, work = std::move(work), onUiThread = std::move(onUiThread)]() mutable {
                auto result = work();
                toUiThread([onUiThread = std::move(onUiThread), result = std::move(result)]() mutable {
                    onUiThread(std::move(result));
                });
            },
            atShutdown);
    }

    // Shutdown: drops the jobs not started yet that are not Block jobs, asks the running Skip
    // jobs to cancel, then waits until every job has ended (at most `limit`) and joins the
    // threads. True when everything ended in time; false leaves the rest running (the program
    // then ends without waiting for them). Calling it again waits again.
    bool stop(std::chrono::milliseconds limit);
    bool stopping() const;

    // Waits until no job runs or waits to run, at most `limit`; true when none does. For tests,
    // which wait with it for the work a screen or a service started.
    bool waitUntilIdle(std::chrono::milliseconds limit);

    // Threads the runner keeps: running a job or waiting for one. A thread that ended for want of
    // work no longer counts (the next one to end, or stop, joins it).
    int threadCount() const;
    // Waits until the runner keeps at most `count` threads, at most `limit`; true when it does.
    // For tests and benchmarks of idle threads ending.
    bool waitUntilThreadsAtMost(int count, std::chrono::milliseconds limit);

private:
    std::shared_ptr<detail::RunnerCore> core_;
    Poster toUiThread_;
};

// On a job's thread, or a thread the job started with partOfCurrentJob: whether the job has been
// asked to cancel (by its handle or by shutdown). False outside jobs. Long jobs look at it between
// steps.
bool currentJobCancelled();

// On a job's thread: `work` made part of the job, for a thread the job starts. On whichever thread
// runs it, the job's cancel reaches it as it reaches the job's own thread (currentJobCancelled(),
// CancelHook, sleepUnlessCancelled); the job still ends only when its own thread returns, so the
// job joins the threads it starts. Outside a job, `work` as it is.
std::function<void()> partOfCurrentJob(std::function<void()> work);

// Waits out the time, or on a job's thread (or one that is part of a job) only until the job is
// asked to cancel; false when it was. For the pauses of loops that run in jobs.
bool sleepUnlessCancelled(std::chrono::milliseconds duration);

// While it lives on a job's thread, a cancel of that job also runs `onCancel` (once, on the
// cancelling thread): for work that blocks where currentJobCancelled() is not looked at, such as
// a read that only ends when its program is told to end. `onCancel` must not wait for the job.
// Made when the job is already cancelled, it runs `onCancel` at once; outside a job it does
// nothing.
class CancelHook {
public:
    explicit CancelHook(std::function<void()> onCancel);
    ~CancelHook();
    CancelHook(const CancelHook&) = delete;
    CancelHook& operator=(const CancelHook&) = delete;

private:
    std::shared_ptr<detail::JobState> job_;
    std::function<void()> onCancel_;
};

}  // namespace qn
