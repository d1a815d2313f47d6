#include "platform/thread_priority.h"

#include <dirent.h>
#include <gio/gio.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

namespace qn::platform {

namespace {

// The sound server's own threads run at real-time 5.
constexpr int kSoundRealtime = 4, kSoundNice = -10;
constexpr int kPictureRealtime = 2, kPictureNice = -5;

constexpr const char* kKitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kKitPath = "/org/freedesktop/RealtimeKit1";
constexpr int kKitCallMs = 3000;  // it asks the policy service before it answers

struct Wanted {
    int realtime;
    int nice;
};

Wanted wantedFor(ThreadWork work) {
    return work == ThreadWork::Sound ? Wanted{kSoundRealtime, kSoundNice} : Wanted{kPictureRealtime, kPictureNice};
}

std::string errorText(GError* error) {
    std::string text = error != nullptr ? error->message : "no answer";
    if (error != nullptr) g_error_free(error);
    return text;
}

// A private connection to the system bus for one request: a shared one would end the program when
// the bus goes away.
class KitConnection {
public:
    explicit KitConnection(std::string& why) {
        // The address is read here, not by GLib: where the bus is missing nothing of GLib is
        // touched, since its first D-Bus use leaves a thread of its own running for the process.
        const char* named = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        const std::string address =
            named != nullptr && *named != '\0' ? named : "unix:path=/var/run/dbus/system_bus_socket";
        if (address.rfind("unix:path=", 0) == 0) {
            const size_t end = address.find(',');
            const std::string path = address.substr(10, end == std::string::npos ? std::string::npos : end - 10);
            if (access(path.c_str(), F_OK) != 0) {
                why = "no system bus (" + path + " is missing)";
                return;
            }
        }
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (bus_ == nullptr) why = "no system bus (" + errorText(error) + ")";
    }
    ~KitConnection() {
        if (bus_ == nullptr) return;
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    KitConnection(const KitConnection&) = delete;
    KitConnection& operator=(const KitConnection&) = delete;

    bool connected() const { return bus_ != nullptr; }

    // One of the service's numbers; nothing when it does not answer.
    std::optional<int64_t> property(const char* name, std::string& why) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, kKitName, kKitPath, "org.freedesktop.DBus.Properties",
                                                      "Get", g_variant_new("(ss)", kKitName, name),
                                                      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kKitCallMs,
                                                      nullptr, &error);
        if (reply == nullptr) {
            why = errorText(error);
            return std::nullopt;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::optional<int64_t> number;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) number = g_variant_get_int64(value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) number = g_variant_get_int32(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        if (!number) why = std::string("RealtimeKit gave no number for ") + name;
        return number;
    }

    bool call(const char* method, GVariant* arguments, std::string& why) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, kKitName, kKitPath, kKitName, method, arguments, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, kKitCallMs, nullptr, &error);
        if (reply == nullptr) {
            why = errorText(error);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

private:
    GDBusConnection* bus_ = nullptr;
};

// A real-time thread that ran past the soft limit without sleeping (a decoder that never catches up)
// gets SIGXCPU, on its own thread: it steps down to an ordinary thread instead of the process being
// killed at the hard limit.
// The process's run limit as set: the kernel raises the soft limit by a second with each SIGXCPU,
// which would leave the next thread that runs too long to the hard limit. Written before the
// handler is installed.
rlimit realtimeRunLimit{};

void stepDown(int) {
    const int saved = errno;
    const sched_param ordinary{0};
    // Keeping the flag RealtimeKit set: an ordinary user may not clear it.
    sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &ordinary);
    setrlimit(RLIMIT_RTTIME, &realtimeRunLimit);
    errno = saved;
}

// RealtimeKit only serves a process that limits how long a real-time thread of it may run without
// sleeping, at most as long as it allows: a runaway thread is then stopped by the kernel. For this
// process the soft limit is half of that, where its threads step down.
bool limitRealtimeRun(int64_t mostMicroseconds, std::string& why) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) {
        why = std::string("cannot read RLIMIT_RTTIME: ") + std::strerror(errno);
        return false;
    }
    const auto most = static_cast<rlim_t>(mostMicroseconds);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= most) return true;
    limit.rlim_max = most;
    limit.rlim_cur = most / 2;
    realtimeRunLimit = limit;
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action{};
        action.sa_handler = stepDown;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGXCPU, &action, nullptr);
    });
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
        why = std::string("cannot set RLIMIT_RTTIME: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Asks RealtimeKit for real-time priority (unless none is wanted), else for a higher one, for a
// thread of this process or of another process of this user.
ThreadRaise askRealtimeKit(pid_t process, pid_t thread, Wanted wanted) {
    ThreadRaise raise;
    KitConnection kit(raise.why);
    if (!kit.connected()) return raise;
    const std::optional<int64_t> most = kit.property("RTTimeUSecMax", raise.why);
    const std::optional<int64_t> highest = most ? kit.property("MaxRealtimePriority", raise.why) : std::nullopt;
    const std::optional<int64_t> lowestNice = highest ? kit.property("MinNiceLevel", raise.why) : std::nullopt;
    if (!lowestNice) {
        raise.why = "RealtimeKit is not there (" + raise.why + ")";
        return raise;
    }
    const bool own = process == getpid();
    const auto pid = static_cast<guint64>(process);
    const auto tid = static_cast<guint64>(thread);
    // Another process could not step down at the run limit RealtimeKit sets (this one does,
    // stepDown): the kernel would kill it. It gets a higher priority only.
    if (wanted.realtime > 0 && own) {
        const auto realtime = static_cast<guint32>(std::min<int64_t>(wanted.realtime, *highest));
        std::string refused;
        if (limitRealtimeRun(*most, refused) &&
            kit.call("MakeThreadRealtime", g_variant_new("(tu)", tid, realtime), refused)) {
            return {ThreadRaise::Means::RealtimeKitRealtime, static_cast<int>(realtime), ""};
        }
        raise.why = "RealtimeKit refused real-time priority: " + refused;
    }
    const auto nice = static_cast<gint32>(std::max<int64_t>(wanted.nice, *lowestNice));
    std::string refused;
    if (own ? kit.call("MakeThreadHighPriority", g_variant_new("(ti)", tid, nice), refused)
            : kit.call("MakeThreadHighPriorityWithPID", g_variant_new("(tti)", pid, tid, nice), refused)) {
        return {ThreadRaise::Means::RealtimeKitNice, nice, raise.why};
    }
    raise.why += std::string(raise.why.empty() ? "" : "; ") + "RealtimeKit refused a higher priority: " + refused;
    return raise;
}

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

// RealtimeKit's real-time, the user's own real-time, RealtimeKit's higher priority, the user's own
// higher priority, in this order: the best standing first, and of two ways to it RealtimeKit's.
ThreadRaise raise(pid_t process, pid_t thread, Wanted wanted) {
    ThreadRaise kit = askRealtimeKit(process, thread, wanted);
    if (kit.means == ThreadRaise::Means::RealtimeKitRealtime) return kit;
    if (ownRealtime(thread, wanted.realtime)) return {ThreadRaise::Means::OwnRealtime, wanted.realtime, kit.why};
    std::string why = kit.why;
    if (wanted.realtime > 0) why += std::string(why.empty() ? "" : "; ") + "this user may not take real-time priority";
    if (kit.raised()) return {kit.means, kit.level, why};
    if (const int nice = ownNice(thread, wanted.nice); nice < 0) return {ThreadRaise::Means::OwnNice, nice, why};
    return {ThreadRaise::Means::None, 0, why.empty() ? "no higher priority allowed" : why + ", nor a higher priority"};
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

}  // namespace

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

ThreadRaise raiseThreadFor(ThreadWork work) {
    ThreadRaise raised = raise(getpid(), gettid(), wantedFor(work));
    if (raised.means != ThreadRaise::Means::RealtimeKitRealtime && raised.means != ThreadRaise::Means::OwnRealtime) {
        raised.why += " [" + limitText(RLIMIT_RTPRIO, "-r") + ", " + limitText(RLIMIT_NICE, "-e") + "]";
    }
    return raised;
}

std::string raiseNews(ThreadWork work, const ThreadRaise& raise) {
    static std::mutex mutex;
    static std::string said[2];
    const std::string line =
        std::string(work == ThreadWork::Sound ? "sound threads: " : "picture threads: ") + raise.text();
    // The same standing reached the same way is no news, whatever the details of why.
    const std::string key = std::to_string(static_cast<int>(raise.means)) + ":" + std::to_string(raise.level);
    std::lock_guard<std::mutex> lock(mutex);
    std::string& last = said[work == ThreadWork::Sound ? 0 : 1];
    if (last == key) return "";
    last = key;
    return line;
}

ThreadRaise raiseThreadForSound() { return raiseThreadFor(ThreadWork::Sound); }

ThreadRaise raiseThreadForPicture() { return raiseThreadFor(ThreadWork::Picture); }

ThreadRaise raiseProcessFor(int processId, ThreadWork work) {
    return raise(static_cast<pid_t>(processId), static_cast<pid_t>(processId), wantedFor(work));
}

HelperThreads::HelperThreads() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    name_ = name;
    marker_ = "qn-raise-" + std::to_string(gettid() % 100000);
    pthread_setname_np(pthread_self(), marker_.c_str());
}

HelperThreads::~HelperThreads() { pthread_setname_np(pthread_self(), name_.c_str()); }

int HelperThreads::raiseLikeThisThread() {
    // The kernel's word, not the C library's copy (stale once RealtimeKit changed the thread).
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;  // RealtimeKit's raise carries it
    sched_param parameters{};
    sched_getparam(0, &parameters);
    const bool realtime = policy == SCHED_RR || policy == SCHED_FIFO;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (!realtime && (errno != 0 || nice >= 0)) return 0;  // nothing to pass on
    const pid_t self = gettid();
    int raised = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (dirent* entry = readdir(tasks)) {
        const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
        if (thread <= 0 || thread == self) continue;
        if (readComm(std::string("/proc/self/task/") + entry->d_name + "/comm") != marker_) continue;
        // Already as this thread is (inherited from it)?
        const int theirPolicy = sched_getscheduler(thread);
        sched_param theirs{};
        sched_getparam(thread, &theirs);
        errno = 0;
        const int theirNice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
        const bool same = realtime ? ((theirPolicy & ~SCHED_RESET_ON_FORK) == policy &&
                                      theirs.sched_priority == parameters.sched_priority)
                                   : theirNice == nice;
        if (same) {
            ++raised;
            continue;
        }
        // Real-time like this thread, or its nice value.
        const ThreadRaise done =
            raise(getpid(), thread, realtime ? Wanted{parameters.sched_priority, -1} : Wanted{0, nice});
        if (done.raised()) ++raised;
    }
    closedir(tasks);
    return raised;
}

}  // namespace qn::platform
