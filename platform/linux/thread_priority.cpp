#include "platform/thread_priority.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/linux/raise_keeper.h"
#include "platform/linux/realtime_kit.h"
#include "platform/linux/thread_raising.h"
#include "platform/mutex.h"

namespace qn::platform {

namespace {

// The sound server's own threads run at real-time 5.
constexpr int kSoundRealtime = 4, kSoundNice = -10;
constexpr int kPictureRealtime = 2, kPictureNice = -5;

// What the calling thread was raised for by raiseThreadFor, which the threads it starts for its
// work (HelperThreads) are raised for too.
struct ThisThread {
    bool raised = false;
    ThreadWork work = ThreadWork::Picture;
    RaiseLog log = nullptr;
};
thread_local ThisThread thisThread;

// Round-robin real-time at the wanted priority, by this user's own right. New threads inherit it.
bool ownRealtime(pid_t thread, int realtime) {
    const sched_param parameters{realtime};
    return realtime > 0 && sched_setscheduler(thread, SCHED_RR, &parameters) == 0;
}

// The strongest nice value from the wanted one up to -1 that this user may take; 0 when none.
int ownNice(pid_t thread, int nice) {
    for (; nice < 0; nice += 5) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0) return nice;
    }
    return 0;
}

std::string limitText(int resource, const char* option) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) return std::string("ulimit ") + option + " unknown";
    const std::string value = limit.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_cur);
    return std::string("ulimit ") + option + " " + value;
}

std::string readComm(const std::string& path) {
    std::ifstream file(path);
    std::string name;
    std::getline(file, name);
    return name;
}

// How a thread stands now, by the kernel's word (the C library's copy is stale once RealtimeKit
// changed the thread): its real-time priority (0 when it has none) and its nice value.
struct Standing {
    int realtime = 0;
    int nice = 0;
    bool operator==(const Standing&) const = default;
};

Standing standingOf(pid_t thread) {
    Standing standing;
    const int policy = sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;  // RealtimeKit's raise carries it
    sched_param parameters{};
    if ((policy == SCHED_RR || policy == SCHED_FIFO) && sched_getparam(thread, &parameters) == 0) {
        standing.realtime = parameters.sched_priority;
    }
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno == 0) standing.nice = nice;
    return standing;
}

// Where the raise came out: kept raised, or asked for again later.
void keep(pid_t thread, ThreadWork work, WantedStanding wanted, RaiseLog log, const ThreadRaise& raise,
          const RealtimeKitLimits& limits, const std::string& kitWhy) {
    const KeptThread kept{thread, work, wanted, log};
    if (raise.askAgain) {
        askAgainLater(kept, limits, kitWhy);
    } else if (hasRealtime(thread)) {
        keepRealtime(kept);
    }
}

}  // namespace

WantedStanding wantedFor(ThreadWork work) {
    return work == ThreadWork::Sound ? WantedStanding{kSoundRealtime, kSoundNice}
                                     : WantedStanding{kPictureRealtime, kPictureNice};
}

const char* kindText(ThreadWork work) { return work == ThreadWork::Sound ? "sound threads" : "picture threads"; }

bool hasRealtime(pid_t thread) { return standingOf(thread).realtime > 0; }

ThreadRaise raiseThreadAs(pid_t process, pid_t thread, WantedStanding wanted, RealtimeKitLimits& limits,
                          std::string* kitWhy) {
    ThreadRaise kit = askRealtimeKit(process, thread, wanted, limits);
    if (kitWhy != nullptr) *kitWhy = kit.why;
    if (kit.means == ThreadRaise::Means::RealtimeKitRealtime) return kit;
    if (ownRealtime(thread, wanted.realtime)) {
        // As good as can be had: nothing to ask for again.
        return {ThreadRaise::Means::OwnRealtime, wanted.realtime, kit.why, false};
    }
    std::string why = kit.why;
    if (wanted.realtime > 0) why += std::string(why.empty() ? "" : "; ") + "this user may not take real-time priority";
    if (kit.raised()) return {kit.means, kit.level, why, kit.askAgain};
    if (const int nice = ownNice(thread, wanted.nice); nice < 0) {
        return {ThreadRaise::Means::OwnNice, nice, why, kit.askAgain};
    }
    return {ThreadRaise::Means::None, 0, why.empty() ? "no higher priority allowed" : why + ", nor a higher priority",
            kit.askAgain};
}

std::string ThreadRaise::text() const {
    std::string said;
    switch (means) {
    case Means::RealtimeKitRealtime: said = "real-time priority " + std::to_string(level) + " through RealtimeKit"; break;
    case Means::OwnRealtime: said = "real-time priority " + std::to_string(level) + " by this user's limits"; break;
    case Means::RealtimeKitNice: said = "nice " + std::to_string(level) + " through RealtimeKit"; break;
    case Means::OwnNice: said = "nice " + std::to_string(level) + " by this user's limits"; break;
    case Means::None: said = "ordinary priority"; break;
    }
    return why.empty() ? said : said + " (" + why + ")";
}

ThreadRaise raiseThreadFor(ThreadWork work, RaiseLog log) {
    const WantedStanding wanted = wantedFor(work);
    RealtimeKitLimits limits;
    std::string kitWhy;
    ThreadRaise raised = raiseThreadAs(getpid(), gettid(), wanted, limits, &kitWhy);
    if (raised.means != ThreadRaise::Means::RealtimeKitRealtime && raised.means != ThreadRaise::Means::OwnRealtime) {
        raised.why += " [" + limitText(RLIMIT_RTPRIO, "-r") + ", " + limitText(RLIMIT_NICE, "-e") + "]";
    }
    thisThread = {true, work, log};
    // A raise refused for now has a line of its own, once a kind; the standing it leaves is no news.
    if (!raised.askAgain && log != nullptr) {
        if (const std::string news = raiseNews(work, raised); !news.empty()) log(news);
    }
    keep(gettid(), work, wanted, log, raised, limits, kitWhy);
    return raised;
}

std::string raiseNews(ThreadWork work, const ThreadRaise& raise) {
    // Never destroyed: a stream thread may still start while the program exits.
    static Mutex& mutex = *new Mutex;
    static std::string* const said QN_PT_GUARDED_BY(mutex) = new std::string[2];
    const std::string line = std::string(kindText(work)) + ": " + raise.text();
    // The same standing reached the same way is no news, whatever the details of why.
    const std::string key = std::to_string(static_cast<int>(raise.means)) + ":" + std::to_string(raise.level);
    MutexLock lock(mutex);
    std::string& last = said[work == ThreadWork::Sound ? 0 : 1];
    if (last == key) return "";
    last = key;
    return line;
}

ThreadRaise raiseThreadForSound() { return raiseThreadFor(ThreadWork::Sound); }

ThreadRaise raiseThreadForPicture() { return raiseThreadFor(ThreadWork::Picture); }

ThreadRaise raiseProcessFor(int processId, ThreadWork work) {
    RealtimeKitLimits limits;
    return raiseThreadAs(static_cast<pid_t>(processId), static_cast<pid_t>(processId), wantedFor(work), limits);
}

HelperThreads::HelperThreads(std::string name) : helperName_(std::move(name)) {
    char current[16] = {};
    pthread_getname_np(pthread_self(), current, sizeof current);
    name_ = current;
    marker_ = "qn-raise-" + std::to_string(gettid() % 100000);
    pthread_setname_np(pthread_self(), marker_.c_str());
}

HelperThreads::~HelperThreads() { pthread_setname_np(pthread_self(), name_.c_str()); }

int HelperThreads::raiseLikeThisThread() {
    const pid_t self = gettid();
    std::vector<pid_t> helpers;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
            if (thread <= 0 || thread == self) continue;
            if (readComm(std::string("/proc/self/task/") + entry->d_name + "/comm") == marker_) helpers.push_back(thread);
        }
        closedir(tasks);
    }
    std::sort(helpers.begin(), helpers.end());
    // Their own names, not the marker they inherited.
    for (size_t i = 0; i < helpers.size(); ++i) {
        std::ofstream comm("/proc/self/task/" + std::to_string(helpers[i]) + "/comm");
        comm << (helperName_ + "-" + std::to_string(i + 1)).substr(0, 15);
    }
    // As this thread's kind wants them when it was raised for one (they are then kept so, as it is);
    // else as it stands.
    const Standing mine = standingOf(self);
    const ThisThread work = thisThread;
    if (!work.raised && mine.realtime == 0 && mine.nice >= 0) return 0;  // nothing to pass on
    const WantedStanding wanted =
        work.raised ? wantedFor(work.work) : WantedStanding{mine.realtime, mine.realtime > 0 ? -1 : mine.nice};
    int raised = 0;
    RealtimeKitLimits limits;
    ThreadRaise refused;  // the first refusal for now: the others are not asked now
    std::string kitWhy;
    for (const pid_t helper : helpers) {
        // Already as this thread is (inherited from it)?
        if (mine.realtime > 0 ? standingOf(helper).realtime == mine.realtime
                              : (mine.nice < 0 && standingOf(helper).nice == mine.nice)) {
            ++raised;
            if (work.raised && hasRealtime(helper)) keepRealtime({helper, work.work, wanted, work.log});
            continue;
        }
        const ThreadRaise done = refused.askAgain ? refused : raiseThreadAs(getpid(), helper, wanted, limits, &kitWhy);
        if (done.askAgain) refused = done;
        if (done.raised()) ++raised;
        if (work.raised) keep(helper, work.work, wanted, work.log, done, limits, kitWhy);
    }
    return raised;
}

}  // namespace qn::platform
