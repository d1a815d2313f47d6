#pragma once
// How a stream benchmark runs. `--quick` as the first argument: one small round, no goals (the test
// command runs it so, as whoever runs the tests). Otherwise the full run. Started as root, either
// then runs again as an ordinary user and prints both, because the user who plays is one: `ulimit
// -r` and `ulimit -e` 0, so the stream's threads are raised only by RealtimeKit. The ordinary user is
// "nobody" unless `--user NAME` names another; RealtimeKit runs on a system bus of the bench's own
// (testing/private_system_bus.h), whose policy answers as for the user of a desktop session, with
// room for the many threads a bench raises.
//
// The ordinary user's run starts from wherever the root run was started: its environment is the
// root run's less what names root's own places and sessions (home, temporary folder, XDG folders,
// display, sound server), which may lie where that user cannot even enter (a test harness's 0700
// folder). It gets a home of its own instead, where it can go, and says in one line why when it
// cannot run at all.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/goals.h"
#include "platform/thread_priority.h"
#include "testing/private_system_bus.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace qn::bench {

struct Run {
    bool quick = false;
    bool asOrdinaryUser = false;  // the ordinary user's run a root run started
    std::string user = "nobody";
    std::vector<std::string> arguments;  // all of them, the program first
};

inline Run parseRun(int argc, char** argv) {
    Run run;
    for (int i = 0; i < argc; ++i) run.arguments.emplace_back(argv[i]);
    run.quick = quickRun(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--as-ordinary-user") == 0) run.asOrdinaryUser = true;
        if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) run.user = argv[i + 1];
    }
    return run;
}

// Who runs this, for the first line of the output.
inline std::string runnerText() {
    if (geteuid() == 0) return "root";
    rlimit realtime{}, nice{};
    getrlimit(RLIMIT_RTPRIO, &realtime);
    getrlimit(RLIMIT_NICE, &nice);
    const passwd* who = getpwuid(geteuid());
    return std::string("ordinary user ") + (who != nullptr ? who->pw_name : "?") + " (ulimit -r " +
           std::to_string(realtime.rlim_cur) + ", ulimit -e " + std::to_string(nice.rlim_cur) + ")";
}

// What held the stream's raised threads back since `since` (platform::raiseTally()), for the
// figures of one mode: "threads: 0 raises refused for now, 0 got on asking again, 0 step-downs".
inline std::string heldBackText(const platform::RaiseTally& since) {
    const platform::RaiseTally now = platform::raiseTally();
    return "threads: " + std::to_string(now.refusedForNow - since.refusedForNow) + " raises refused for now, " +
           std::to_string(now.gotOnAskingAgain - since.gotOnAskingAgain) + " got on asking again, " +
           std::to_string(now.steppedDown - since.steppedDown) + " step-downs at the run limit";
}

// What the machine gives the ordinary user's run that is not that user's own (a desktop's display
// server, which the system starts and raises for the seat, whoever plays): made by the root run
// before that run starts and kept until it has ended. Its variables join that run's environment.
struct SystemsPart {
    std::vector<std::string> environment;  // NAME=value
    std::shared_ptr<void> kept;
};

// Whether a root run should follow with the ordinary user's, the quick one too.
inline bool wantsOrdinaryUserRun(const Run& run) { return !run.asOrdinaryUser && geteuid() == 0; }

// What the ordinary user's run came to.
struct OrdinaryUserRun {
    bool started = false;  // false: it could not run at all, `said` says why
    bool completed = false;  // it ran to its last line and exited 0
    bool met = false;  // and that line says every goal was met
    std::string said;  // its last line, or why it failed or could not run
};

// Whether the variable names a place or session of the user who runs the bench, which another user
// must not be given: his folders may be closed to that user.
inline bool ownedByRunner(std::string_view name) {
    for (const char* exact : {"HOME", "USER", "LOGNAME", "MAIL", "PWD", "OLDPWD", "TMPDIR", "TMP", "TEMP", "TEMPDIR",
                              "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "QUARN_DATA_DIR"}) {
        if (name == exact) return true;
    }
    for (const char* prefix : {"XDG_", "PULSE_"}) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

namespace detail {

// The text of a child's end.
inline std::string exitText(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status)) return "status " + std::to_string(status);
    switch (WEXITSTATUS(status)) {
    case 125: return "it could not enter its home folder";
    case 126: return "it could not become that user";
    case 127: return "it could not start the program again";
    default: return "exit status " + std::to_string(WEXITSTATUS(status));
    }
}

// Reads the child's output and error lines as they come, passes them on, and keeps the last
// non-empty one of each.
inline void relay(int out, int err, std::string& lastOut, std::string& lastErr) {
    std::string pending[2];
    pollfd ends[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(ends, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                ends[i].fd = -1;
                --open;
                continue;
            }
            std::FILE* to = i == 0 ? stdout : stderr;
            std::fwrite(buffer, 1, static_cast<size_t>(got), to);
            std::fflush(to);
            pending[i].append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pending[i].find('\n')) != std::string::npos; pending[i].erase(0, end + 1)) {
                if (end > 0) (i == 0 ? lastOut : lastErr) = pending[i].substr(0, end);
            }
        }
    }
    if (!pending[0].empty()) lastOut = pending[0];
    if (!pending[1].empty()) lastErr = pending[1];
}

}  // namespace detail

// Runs the benchmark again as the ordinary user, its quick form from a quick run, and prints its
// output as it comes.
inline OrdinaryUserRun runAsOrdinaryUser(const Run& run, const SystemsPart& system = {}) {
    OrdinaryUserRun result;
    const passwd* who = getpwnam(run.user.c_str());
    if (who == nullptr) {
        result.said = "no user " + run.user + " (name one with --user)";
        return result;
    }
    const uid_t uid = who->pw_uid;
    const gid_t gid = who->pw_gid;
    // One bench process raises the threads of a host, its stand-in guest and the floors, each made
    // anew for every round: several times the 25 threads and 25 requests in 20 s that RealtimeKit
    // allows a desktop session by default.
    test::PrivateSystemBus bus({true, true, 400, 2000});
    if (bus.ready()) {
        std::printf("  (RealtimeKit on a bus of the bench's own, up to 400 threads and 2000 requests in 20 s)\n");
    } else {
        std::printf("  (no RealtimeKit for the ordinary user: %s)\n", bus.why().c_str());
    }
    std::optional<test::TempDir> home;
    try {
        home.emplace("quarn-bench-user", test::TempDir::Reach::AnyUser);
    } catch (const std::exception& error) {
        result.said = std::string("no home for ") + run.user + ": " + error.what();
        return result;
    }
    for (const char* sub : {"", "/tmp", "/run"}) {
        const std::string path = home->path() + sub;
        mkdir(path.c_str(), 0700);
        if (chown(path.c_str(), uid, gid) != 0) {
            result.said = "cannot give " + run.user + " the folder " + path + ": " + std::strerror(errno);
            return result;
        }
    }
    // Everything the child needs is made before it is forked: the bench has threads.
    std::vector<std::string> environment = {"HOME=" + home->path(), "TMPDIR=" + home->path() + "/tmp",
                                            "XDG_RUNTIME_DIR=" + home->path() + "/run", "USER=" + run.user,
                                            "LOGNAME=" + run.user};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!ownedByRunner(std::string_view(entry).substr(0, entry.find('=')))) environment.push_back(entry);
    }
    environment.insert(environment.end(), system.environment.begin(), system.environment.end());
    std::vector<char*> envp, argv;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : run.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>("--as-ordinary-user"));
    argv.push_back(nullptr);
    const std::string homePath = home->path();
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        result.said = std::string("no pipe for its output: ") + std::strerror(errno);
        return result;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // It starts as an ordinary user's program starts: the thread that forks it may be raised
        // by root's own right, which the child would keep through setuid and exec.
        const sched_param ordinary{0};
        sched_setscheduler(0, SCHED_OTHER, &ordinary);
        setpriority(PRIO_PROCESS, 0, 0);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_RTPRIO, &none);
        setrlimit(RLIMIT_NICE, &none);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
        // Where the root run was started may be closed to this user.
        if (chdir(homePath.c_str()) != 0) _exit(125);
        execve("/proc/self/exe", argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (child < 0) {
        close(out[0]);
        close(err[0]);
        result.said = std::string("could not start it: ") + std::strerror(errno);
        return result;
    }
    result.started = true;
    std::string lastOut, lastErr;
    detail::relay(out[0], err[0], lastOut, lastErr);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                          (lastOut.rfind("all ", 0) == 0 || lastOut.rfind("MISSED", 0) == 0 ||
                           lastOut.rfind("quick run", 0) == 0);
    result.completed = finished;
    result.met = finished && lastOut.rfind("MISSED", 0) != 0;
    if (finished) {
        result.said = lastOut;
    } else {
        result.said = "it failed (" + detail::exitText(status) + ")" + (lastErr.empty() ? "" : ": " + lastErr);
    }
    return result;
}

// The end of a stream benchmark: from a root run, the same run as the ordinary user (a goal of its
// own in the full run), with what `system` gives it, then the last line. The exit code: 0, but 1
// when a quick run's ordinary user run started and failed, which the test command then reports.
inline int finishRun(const Run& run, Goals& goals, const std::function<SystemsPart()>& system = {}) {
    int code = 0;
    if (wantsOrdinaryUserRun(run)) {
        std::printf("\nThe same as an ordinary user:\n");
        const OrdinaryUserRun other = runAsOrdinaryUser(run, system ? system() : SystemsPart{});
        if (!other.started) std::printf("  the ordinary user's run cannot start: %s\n", other.said.c_str());
        if (run.quick) {
            if (other.started && !other.completed) {
                std::printf("  the ordinary user's run: %s\n", other.said.c_str());
                code = 1;
            }
        } else {
            std::printf("  as an ordinary user: %s\n",
                        goals.check(other.met, "as an ordinary user (" + other.said + ")"));
        }
    }
    const int finished = goals.finish();
    return code != 0 ? code : finished;
}

}  // namespace qn::bench
