#pragma once
// The program's job runner, which owns all of its background work: started by the shell before
// the first job (or by the first job, in tests and tools) and stopped at exit. Every job starts at
// once on a thread of its own: most jobs wait on the network, the disk or a child process, and a
// quick one (a cover decode, the game-start watch) must never wait behind them.
#include <chrono>

#include "foundation/job_runner.h"
#include "foundation/task_queue.h"

namespace qn {

// The program's runner; results of its jobs go to ui::postToMainThread.
JobRunner& jobRunner();

// Shell, at start-up before the first job.
void startJobRunner();
// Shell, at shutdown: JobRunner::stop on the program's runner. Jobs posted afterwards never run
// (Block jobs: once this has returned).
bool stopJobRunner(std::chrono::milliseconds limit);

// Runs the job on the program's runner and returns at once. Exceptions never leave the job.
JobHandle runAsync(std::function<void()> job, AtShutdown atShutdown = AtShutdown::Skip);

// Runs `work` on the program's runner and hands its result to `onUiThread` on the UI thread.
template <typename Work, typename OnUiThread>
    requires std::invocable<OnUiThread&, std::invoke_result_t<Work&>>
JobHandle runAsync(Work work, OnUiThread onUiThread, AtShutdown atShutdown = AtShutdown::Skip) {
    return jobRunner().post(std::move(work), std::move(onUiThread), atShutdown);
}

}  // namespace qn
