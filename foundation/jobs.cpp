#include "foundation/jobs.h"

#include <memory>

#include "platform/mutex.h"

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

JobRunner& jobRunner() {
    ProgramRunner& program = programRunner();
    MutexLock lock(program.mutex);
    if (!program.runner) program.runner = std::make_unique<JobRunner>(ui::postToMainThread);
    return *program.runner;
}

void startJobRunner() { jobRunner(); }

bool stopJobRunner(std::chrono::milliseconds limit) { return jobRunner().stop(limit); }

JobHandle runAsync(std::function<void()> job, AtShutdown atShutdown) {
    return jobRunner().post(std::move(job), atShutdown);
}

}  // namespace qn
