#include "platform/linux/realtime_kit.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qn::platform {

namespace {

constexpr const char* kKitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kKitPath = "/org/freedesktop/RealtimeKit1";
constexpr int kKitCallMs = 3000;  // it asks the policy service before it answers

// What one request came to.
enum class Answer {
    Granted,
    Refused,  // its policy says no to this user
    ForNow,  // its limits per user are reached, or it did not answer in time
};

// RealtimeKit answers "Device or resource busy" when the user's burst of requests or his threads
// are used up; a request that timed out may go through later too.
Answer answerOf(GError* error) {
    if (error == nullptr) return Answer::Granted;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        std::strstr(error->message, "Device or resource busy") != nullptr) {
        return Answer::ForNow;
    }
    return Answer::Refused;
}

std::string errorText(GError* error) {
    if (error != nullptr) g_dbus_error_strip_remote_error(error);  // "GDBus.Error:<name>: " in front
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

    // One of the service's numbers; nothing when it does not answer, with `answer` ForNow where it
    // did not answer in time (a busy machine) rather than not at all.
    std::optional<int64_t> property(const char* name, Answer& answer, std::string& why) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, kKitName, kKitPath, "org.freedesktop.DBus.Properties",
                                                      "Get", g_variant_new("(ss)", kKitName, name),
                                                      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kKitCallMs,
                                                      nullptr, &error);
        if (reply == nullptr) {
            answer = answerOf(error) == Answer::ForNow ? Answer::ForNow : Answer::Refused;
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

    Answer call(const char* method, GVariant* arguments, std::string& why) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, kKitName, kKitPath, kKitName, method, arguments, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, kKitCallMs, nullptr, &error);
        if (reply != nullptr) {
            g_variant_unref(reply);
            return Answer::Granted;
        }
        const Answer answer = answerOf(error);
        why = errorText(error);
        return answer;
    }

    // The limits of the daemon that owns RealtimeKit's name: its process's command line.
    RealtimeKitLimits limits() {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", kKitName), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kKitCallMs, nullptr, nullptr);
        if (reply == nullptr) return {};
        guint32 pid = 0;
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
        std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        return parseRealtimeKitLimits(std::string(std::istreambuf_iterator<char>(file), {}));
    }

private:
    GDBusConnection* bus_ = nullptr;
};

// A real-time thread that ran past the soft limit without sleeping (a decoder that never catches up)
// gets SIGXCPU, on its own thread: it steps down to an ordinary thread instead of the process being
// killed at the hard limit (and raise_keeper.h raises it again after a pause).
// The process's run limit as set: the kernel raises the soft limit by a second with each SIGXCPU,
// which would leave the next thread that runs too long to the hard limit. Written before the
// handler is installed.
rlimit realtimeRunLimit{};

void stepDown(int) {
    const int saved = errno;
    // The limit first: once the thread is seen ordinary, the limit is the one set again.
    setrlimit(RLIMIT_RTTIME, &realtimeRunLimit);
    const sched_param ordinary{0};
    // Keeping the flag RealtimeKit set: an ordinary user may not clear it.
    sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &ordinary);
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

// "RealtimeKit refused real-time priority: ...", with what a refusal for now means.
std::string refusalText(const char* what, Answer answer, const std::string& said) {
    return std::string("RealtimeKit refused ") + what + (answer == Answer::ForNow ? " for now: " : ": ") + said +
           (answer == Answer::ForNow ? " (its requests or threads for this user are used up)" : "");
}

}  // namespace

RealtimeKitLimits parseRealtimeKitLimits(const std::string& commandLine) {
    std::vector<std::string> words;
    for (size_t start = 0; start < commandLine.size();) {
        const size_t end = std::min(commandLine.find('\0', start), commandLine.size());
        words.push_back(commandLine.substr(start, end - start));
        start = end + 1;
    }
    RealtimeKitLimits limits;
    const struct {
        const char* option;
        int* value;
    } options[] = {{"--actions-burst-sec", &limits.burstSeconds},
                   {"--actions-per-burst-max", &limits.requestsPerBurst},
                   {"--threads-per-user-max", &limits.threadsPerUser}};
    for (size_t i = 0; i < words.size(); ++i) {
        for (const auto& [option, value] : options) {
            const std::string name = option;
            std::string given;
            if (words[i].rfind(name + "=", 0) == 0) given = words[i].substr(name.size() + 1);
            if (words[i] == name && i + 1 < words.size()) given = words[i + 1];
            char* end = nullptr;
            const long number = given.empty() ? 0 : std::strtol(given.c_str(), &end, 10);
            if (number > 0 && number < 1000000 && end != nullptr && *end == '\0') *value = static_cast<int>(number);
        }
    }
    return limits;
}

ThreadRaise askRealtimeKit(pid_t process, pid_t thread, WantedStanding wanted, RealtimeKitLimits& limits) {
    ThreadRaise raise;
    KitConnection kit(raise.why);
    if (!kit.connected()) return raise;
    Answer read = Answer::Granted;
    const std::optional<int64_t> most = kit.property("RTTimeUSecMax", read, raise.why);
    const std::optional<int64_t> highest = most ? kit.property("MaxRealtimePriority", read, raise.why) : std::nullopt;
    const std::optional<int64_t> lowestNice = highest ? kit.property("MinNiceLevel", read, raise.why) : std::nullopt;
    if (!lowestNice && read == Answer::ForNow) {
        // It is there but slow to answer (a loaded machine): asked again later, as a busy one is.
        raise.why = "RealtimeKit did not answer in time (" + raise.why + ")";
        raise.askAgain = true;
        return raise;
    }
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
        std::string said;
        Answer answer = Answer::Refused;
        if (limitRealtimeRun(*most, said)) {
            answer = kit.call("MakeThreadRealtime", g_variant_new("(tu)", tid, realtime), said);
        }
        if (answer == Answer::Granted) return {ThreadRaise::Means::RealtimeKitRealtime, static_cast<int>(realtime), ""};
        raise.why = refusalText("real-time priority", answer, said);
        if (answer == Answer::ForNow) {
            raise.askAgain = true;
            limits = kit.limits();
            return raise;
        }
    }
    const auto nice = static_cast<gint32>(std::max<int64_t>(wanted.nice, *lowestNice));
    std::string said;
    const Answer answer = own ? kit.call("MakeThreadHighPriority", g_variant_new("(ti)", tid, nice), said)
                              : kit.call("MakeThreadHighPriorityWithPID", g_variant_new("(tti)", pid, tid, nice), said);
    if (answer == Answer::Granted) return {ThreadRaise::Means::RealtimeKitNice, nice, raise.why};
    raise.why += (raise.why.empty() ? "" : "; ") + refusalText("a higher priority", answer, said);
    if (answer == Answer::ForNow) {
        raise.askAgain = true;
        limits = kit.limits();
    }
    return raise;
}

long realtimeRunMicroseconds() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace qn::platform
