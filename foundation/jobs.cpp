#include "foundation/jobs.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "foundation/mutex.h"

namespace qn {
namespace {

struct ProgramRunner {
    Mutex mutex;
    std::unique_ptr<JobRunner> runner QN_GUARDED_BY(mutex);
};

// Destroyed with the other statics: by then the shell has stopped it, and in tests its
// destruction waits for what is still running.
ProgramRunner& programRunner() {
    static ProgramRunner program;
    return program;
}

}  // namespace

int defaultJobThreads() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(2 * cores, 8, 32);
}

JobRunner& jobRunner() {
    ProgramRunner& program = programRunner();
    MutexLock lock(program.mutex);
    if (!program.runner) program.runner = std::make_unique<JobRunner>(defaultJobThreads(), ui::postToMainThread);
    return *program.runner;
}

void startJobRunner() { jobRunner(); }

bool stopJobRunner(std::chrono::milliseconds limit) { return jobRunner().stop(limit); }

JobHandle runAsync(std::function<void()> job, AtShutdown atShutdown) {
    return jobRunner().post(std::move(job), atShutdown);
}

}  // namespace qn
