#include "platform/watched_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace qn::platform {

namespace {

void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// Whether the process has ended, without collecting it: while it is a zombie its id stays
// reserved, so signals to its group cannot reach a stranger that was given the same number.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid != 0;
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void becomeProgram(const char* program, char* const* argv, int output, int report, pid_t parent) {
    ::setpgid(0, 0);
    // Killed when the thread that started it ends (with it, when this whole process dies).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input >= 0) ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    // Nothing else of ours (database, sockets, the instance lock) stays open in the program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(program, argv);
    const int error = errno;
    ssize_t ignored = ::write(report, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

WatchedProgram::~WatchedProgram() {
    end(std::chrono::milliseconds(0));
    closeQuietly(output_);
}

int WatchedProgram::start(const std::string& program, const std::vector<std::string>& arguments) {
    MutexLock lock(mutex_);
    if (ended_) return ECANCELED;
    if (pid_ >= 0 || output_ >= 0) return EBUSY;
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return -1;
    // The child reports a failed exec here; a successful exec closes it unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        closeQuietly(output[0]);
        closeQuietly(output[1]);
        return -1;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) becomeProgram(program.c_str(), argv.data(), output[1], report[1], parent);
    const int forkError = errno;
    closeQuietly(output[1]);
    closeQuietly(report[1]);
    if (pid < 0) {
        closeQuietly(output[0]);
        closeQuietly(report[0]);
        return forkError;
    }
    // Also here, so the group exists when start returns whichever side runs first.
    ::setpgid(pid, pid);
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    closeQuietly(report[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        closeQuietly(output[0]);
        return execError != 0 ? execError : ENOEXEC;
    }
    pid_ = pid;
    output_ = output[0];
    return 0;
}

long WatchedProgram::readOutput(char* buffer, size_t capacity) {
    if (output_ < 0) return -1;
    ssize_t got;
    do {
        got = ::read(output_, buffer, capacity);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<long>(got);
}

bool WatchedProgram::running() {
    MutexLock lock(mutex_);
    if (pid_ < 0) return false;
    if (!hasEnded(pid_)) return true;
    collect();
    return false;
}

void WatchedProgram::end(std::chrono::milliseconds grace) {
    MutexLock lock(mutex_);
    ended_ = true;
    if (pid_ < 0) return;
    ::kill(-pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    while (!hasEnded(pid_) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    collect();
}

void WatchedProgram::collect() {
    // Whatever the program started and left behind goes with it.
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace qn::platform
