#pragma once
// How a stream benchmark runs. `--quick` as the first argument: one small round, no goals (the test
// command runs it so, as whoever runs the tests). Otherwise the full run; started as root it then
// runs again as an ordinary user and prints both, because the user who plays is one: `ulimit -r`
// and `ulimit -e` 0, so the stream's threads are raised only by RealtimeKit. The ordinary user is
// "nobody" unless `--user NAME` names another; RealtimeKit runs on a system bus of the bench's own
// (testing/private_system_bus.h), whose policy answers as for the user of a desktop session, with
// room for the many threads a bench raises.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/goals.h"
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

// Whether the full run of a root run should follow with the ordinary user's.
inline bool wantsOrdinaryUserRun(const Run& run) { return !run.quick && !run.asOrdinaryUser && geteuid() == 0; }

// Runs the benchmark again as the ordinary user and prints its output as it comes; true when its
// last line says every goal was met. `said` gets that line (or why it could not run).
inline bool runAsOrdinaryUser(const Run& run, std::string& said) {
    const passwd* who = getpwnam(run.user.c_str());
    if (who == nullptr) {
        said = "no user " + run.user + " (name one with --user)";
        return false;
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
    test::TempDir home("quarn-bench-user");
    for (const char* sub : {"", "/tmp", "/run"}) {
        const std::string path = home.path() + sub;
        mkdir(path.c_str(), 0700);
        if (chown(path.c_str(), uid, gid) != 0) {
            said = "cannot give " + run.user + " a folder";
            return false;
        }
    }
    // Everything the child needs is made before it is forked: the bench has threads.
    std::vector<std::string> environment = {"HOME=" + home.path(), "TMPDIR=" + home.path() + "/tmp",
                                            "XDG_RUNTIME_DIR=" + home.path() + "/run"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "HOME" && name != "TMPDIR" && name != "XDG_RUNTIME_DIR" && name != "DISPLAY" &&
            name != "PULSE_SERVER" && name != "DBUS_SESSION_BUS_ADDRESS" && name != "QUARN_DATA_DIR") {
            environment.push_back(entry);
        }
    }
    std::vector<char*> envp, argv;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : run.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>("--as-ordinary-user"));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return false;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_RTPRIO, &none);
        setrlimit(RLIMIT_NICE, &none);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
        execve("/proc/self/exe", argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    std::FILE* lines = fdopen(out[0], "r");
    char line[4096];
    std::string last;
    while (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
        std::fputs(line, stdout);
        std::fflush(stdout);
        if (line[0] != '\0' && line[0] != '\n') last = line;
    }
    if (lines != nullptr) std::fclose(lines);
    int status = 0;
    waitpid(child, &status, 0);
    while (!last.empty() && last.back() == '\n') last.pop_back();
    said = last.empty() ? "the ordinary user's run printed nothing (exit status " + std::to_string(status) + ")" : last;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && last.rfind("all ", 0) == 0;
}

}  // namespace qn::bench
