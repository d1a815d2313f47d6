#pragma once
// What a player's keys may do to this PC itself: put it to sleep and step the screen's
// brightness. A record of its own so tests can put recorders in their place and never sleep the
// machine they run on; and the worker of a hosting run that does them.
#include <condition_variable>
#include <functional>
#include <thread>

#include "platform/mutex.h"

namespace qn::host {

struct HostActions {
    std::function<void()> suspend;
    // Steps of brightness, negative darker: +1 or -1 for one key, the sum of the keys that came
    // while an earlier step was under way.
    std::function<void(int steps)> stepBrightness;
};

// The actions the next host start uses: sleep and brightness of this computer unless replaced.
// Returns the ones it replaces.
HostActions setHostActions(HostActions actions);
HostActions hostActions();

// The players' sleep and brightness keys of one hosting run, done on a thread the host owns (a
// monitor's step takes about a second, which would hold up every other job of the program's
// shared pool): at most one step of each kind waits, and the keys that arrive meanwhile add to it,
// so a flood of keys changes the brightness by their sum, once, and sleeps once. The thread starts
// with the first key and is joined by stop, after the step under way.
class PcActionWorker {
public:
    PcActionWorker() = default;
    ~PcActionWorker();
    PcActionWorker(const PcActionWorker&) = delete;
    PcActionWorker& operator=(const PcActionWorker&) = delete;

    // Before the first key: what the steps do.
    void use(HostActions actions) QN_EXCLUDES(mutex_);
    // Any thread; returns at once.
    void stepBrightness(int step) QN_EXCLUDES(mutex_);
    void suspend() QN_EXCLUDES(mutex_);
    // Drops what waits, lets the step under way finish and joins the thread; later keys do nothing.
    void stop() QN_EXCLUDES(mutex_);

private:
    void work() QN_EXCLUDES(mutex_);
    // Starts the thread when it is not running yet.
    void wakeLocked() QN_REQUIRES(mutex_);

    Mutex mutex_;
    std::condition_variable changed_;
    HostActions actions_ QN_GUARDED_BY(mutex_);
    int brightnessSteps_ QN_GUARDED_BY(mutex_) = 0;
    bool sleepWanted_ QN_GUARDED_BY(mutex_) = false;
    bool stopping_ QN_GUARDED_BY(mutex_) = false;
    std::thread worker_ QN_GUARDED_BY(mutex_);
};

}  // namespace qn::host
