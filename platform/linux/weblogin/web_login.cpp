#include "platform/web_login.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "platform/machine.h"
#include "platform/mutex.h"
#include "platform/linux/spawn_setup.h"
#include "platform/process.h"

extern char** environ;

namespace qn::platform {
namespace {

// A report line longer than this is no report of ours: it is skipped whole.
constexpr size_t kLongestLine = 4 * 1024 * 1024;

struct Helpers {
    Mutex mutex;
    // Started and not yet reaped: their pids cannot have been reused.
    std::set<int> running QN_GUARDED_BY(mutex);
    std::string pathOverride QN_GUARDED_BY(mutex);
};

Helpers& helpers() {
    static Helpers record;
    return record;
}

// Made before main, so it is destroyed after the jobs that may still collect a helper at exit.
[[maybe_unused]] const Helpers& helpersMadeEarly = helpers();

std::string decodeBase64(const std::string& text) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string decoded(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return decoded;
}

// Turns one line of the helper into a report; false for a line that is none. An error line only
// keeps its reason for the end.
bool readReport(const std::string& line, WebLoginReport& report, std::string& reason) {
    const size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (kind == "address") {
        report = {WebLoginReport::Kind::Address, value, 0};
        return true;
    }
    if (kind == "page") {
        report = {WebLoginReport::Kind::PageText, decodeBase64(value), 0};
        return true;
    }
    if (kind == "error") reason = value;
    return false;
}

// Collects the helper's end. It is reaped only under the lock, after it is known to have ended,
// so closeWebLoginWindow never signals a pid that another process has taken over.
int collectEnd(int pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    MutexLock lock(helpers().mutex);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    helpers().running.erase(pid);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
}

}  // namespace

void readWebLoginReports(WebLoginHelper helper, const WebLoginListener& listener) {
    const int pid = helper.pid;
    const int output = helper.reports;
    std::string pending;
    std::string reason;
    bool skipping = false;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            WebLoginReport report;
            if (!skipping && readReport(line, report, reason)) listener(report);
            skipping = false;
        }
        if (pending.size() > kLongestLine) {
            pending.clear();
            skipping = true;
        }
    }
    ::close(output);
    const int status = collectEnd(pid);
    if (status == 2 && reason.empty()) reason = "the sign-in window could not start";
    listener({WebLoginReport::Kind::Ended, reason, status});
}

std::string webLoginHelperPath() {
    {
        MutexLock lock(helpers().mutex);
        if (!helpers().pathOverride.empty()) return helpers().pathOverride;
    }
    const std::string program = executablePath();
    const size_t slash = program.rfind('/');
    return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "/quarn-weblogin";
}

void setWebLoginHelperPathForTesting(const std::string& path) {
    MutexLock lock(helpers().mutex);
    helpers().pathOverride = path;
}

std::string webLoginUnavailableReason() {
    const std::string helper = webLoginHelperPath();
    if (!isExecutableFile(helper)) return "the sign-in window's program " + helper + " is not installed";
    if (environmentVariable("DISPLAY").empty() && environmentVariable("WAYLAND_DISPLAY").empty()) {
        return "there is no display to show the sign-in window on";
    }
    return {};
}

WebLoginHelper openWebLoginWindow(const WebLoginPage& page, std::string& why) {
    const std::string helper = webLoginHelperPath();
    const std::vector<std::string> arguments = {helper,
                                                page.store,
                                                page.address,
                                                page.redirect,
                                                page.title,
                                                std::to_string(page.width),
                                                std::to_string(page.height),
                                                page.dataFolder,
                                                page.placed ? std::to_string(page.left) : "-",
                                                page.placed ? std::to_string(page.top) : "-",
                                                std::to_string(page.owner)};
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        return {};
    }
    pid_t pid = 0;
    int failed = 0;
    {
        // In Quarn's session, so a terminal's Ctrl+C that ends Quarn ends its window too.
        SpawnSetup setup(/*ownSession=*/false);
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, pipeEnds[1], STDOUT_FILENO);
        // Nothing of ours stays open in the helper (the database, sockets, the instance lock).
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
        MutexLock lock(helpers().mutex);
        failed = posix_spawn(&pid, helper.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
        if (failed == 0) helpers().running.insert(pid);
    }
    ::close(pipeEnds[1]);
    if (failed != 0) {
        ::close(pipeEnds[0]);
        why = helper + ": " + std::strerror(failed);
        return {};
    }
    return {pid, pipeEnds[0]};
}

void closeWebLoginWindow(int pid) {
    MutexLock lock(helpers().mutex);
    if (helpers().running.count(pid) != 0) ::kill(pid, SIGTERM);
}

int runningWebLoginWindows() {
    MutexLock lock(helpers().mutex);
    return static_cast<int>(helpers().running.size());
}

}  // namespace qn::platform
