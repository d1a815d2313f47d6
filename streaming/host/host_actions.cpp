/*
 * Keeps the process-wide choice of sleep and brightness actions, and runs them for one hosting run
 * on a worker thread. Callers only add to a step sum or set a sleep flag under the mutex; the
 * worker takes both at once and acts with the mutex released. use comes before the first key, and
 * stop is final.
 */
#include "streaming/host/host_actions.h"

#include <algorithm>
#include <climits>
#include <system_error>
#include <utility>

#include "foundation/guarded.h"
#include "foundation/log.h"
#include "streaming/host/pc_actions.h"

namespace qn::host {
namespace {

// A host copies these when it starts, so replacing them later leaves a running host's actions as
// they were.
Guarded<HostActions> hostActionsInUse{HostActions{suspendPc, stepBrightness}};

// Runs one action; nothing it throws reaches the worker's loop.
void runAction(const char* what, const std::function<void()>& action) {
    // An exception that leaves a thread's function ends the whole program, so a failed action is
    // logged and the loop goes on.
    try {
        action();
    } catch (const std::exception& e) {
        log(std::string("Streaming host: ") + what + " failed: " + e.what());
    }
}

}  // namespace

HostActions setHostActions(HostActions actions) { return hostActionsInUse.exchange(std::move(actions)); }

HostActions hostActions() { return *hostActionsInUse.lock(); }

PcActionWorker::~PcActionWorker() {
    // Destroying a std::thread that is still joinable terminates the program.
    stop();
}

void PcActionWorker::use(HostActions actions) {
    MutexLock lock(mutex_);
    actions_ = std::move(actions);
}

void PcActionWorker::stepBrightness(int step) {
    {
        MutexLock lock(mutex_);
        // Checking stopping_ first keeps a late key from starting a new thread after stop has
        // taken the old one away.
        if (stopping_ || !actions_.stepBrightness) return;
        // Bounded so that no flood overflows the sum; far more steps than any screen has.
        brightnessSteps_ = std::clamp(brightnessSteps_ + step, -(INT_MAX / 2), INT_MAX / 2);
        wakeLocked();
    }
    changed_.notify_all();
}

void PcActionWorker::suspend() {
    {
        MutexLock lock(mutex_);
        if (stopping_ || !actions_.suspend) return;
        sleepWanted_ = true;
        wakeLocked();
    }
    changed_.notify_all();
}

void PcActionWorker::wakeLocked() {
    if (worker_.joinable()) return;
    try {
        worker_ = std::thread(&PcActionWorker::work, this);
    } catch (const std::system_error& e) {
        log(std::string("Streaming host: no thread for sleep and brightness keys: ") + e.what());
        // With no thread to take them, these keys are dropped rather than saved up. worker_ stays
        // empty, so the next key tries to start it again.
        brightnessSteps_ = 0;
        sleepWanted_ = false;
    }
}

void PcActionWorker::work() {
    for (;;) {
        int steps = 0;
        bool sleep = false;
        HostActions actions;
        {
            MutexLock lock(mutex_);
            // The condition is tested before sleeping, so the key that started the thread is not
            // missed. Keys of +1 and -1 that cancel out to 0 cause no step.
            lock.wait(changed_, [this]() QN_REQUIRES(mutex_) {
                return stopping_ || brightnessSteps_ != 0 || sleepWanted_;
            });
            if (stopping_) return;
            steps = std::exchange(brightnessSteps_, 0);
            sleep = std::exchange(sleepWanted_, false);
            // Copied so that the slow calls below run without the mutex and new keys can still be
            // counted.
            actions = actions_;
        }
        if (steps != 0) runAction("a brightness step", [&] { actions.stepBrightness(steps); });
        if (sleep) runAction("sleep", actions.suspend);
    }
}

void PcActionWorker::stop() {
    std::thread worker;
    {
        MutexLock lock(mutex_);
        stopping_ = true;
        brightnessSteps_ = 0;
        sleepWanted_ = false;
        // Moved out so the join happens without the mutex, which the worker needs to see
        // stopping_; joining under it would deadlock. A second stop finds an empty thread and
        // returns.
        worker.swap(worker_);
    }
    changed_.notify_all();
    if (worker.joinable()) worker.join();
}

}  // namespace qn::host
