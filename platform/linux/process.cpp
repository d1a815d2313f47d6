#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/mutex.h"
#include "platform/linux/spawn_setup.h"

#include <gio/gio.h>
// GDesktopAppInfo lives in the gio-unix headers, which sit in a folder of their own.
#include <gio/gdesktopappinfo.h>

extern char** environ;

namespace qn::platform {
namespace {

int spawn(pid_t& pid, const std::string& program, const std::vector<std::string>& arguments, SpawnSetup& setup) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
}

void closeDescriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads what the program wrote since the last call: appends it to the output log while the
// start's share lasts, and keeps the tail of both streams.
struct OutputReader {
    std::string logPath;
    uint64_t budget = 0;
    File log;
    std::string tail;

    // False at the end of the stream (or on an error), when the descriptor is closed.
    bool readOnce(int& fd) {
        char buffer[16384];
        ssize_t got;
        do {
            got = ::read(fd, buffer, sizeof buffer);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            closeDescriptor(fd);
            return false;
        }
        const auto count = static_cast<size_t>(got);
        const size_t logged = static_cast<size_t>(std::min<uint64_t>(budget, count));
        if (logged > 0) {
            if (!log.isOpen()) log = openForAppending(logPath);
            // A log that cannot be written loses the output, never the program.
            if (log.isOpen()) writeAll(log, buffer, logged);
            budget -= logged;
        }
        tail.append(buffer, count);
        if (tail.size() > 2 * kOutputTailLimit) tail.erase(0, tail.size() - kOutputTailLimit);
        return true;
    }

    // Waits up to the timeout for output and reads what came.
    void pump(int& output, int& error, int timeoutMs) {
        pollfd fds[2] = {{output, POLLIN, 0}, {error, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) <= 0) return;
        if (output >= 0 && fds[0].revents != 0) readOnce(output);
        if (error >= 0 && fds[1].revents != 0) readOnce(error);
    }
};

// Collects the exit of started programs whenever it comes, so none lingers as a zombie, and reads
// on the output of those whose output no relay took: one thread for all of them, started with the
// first and joined when this process's statics are destroyed. What it still watches then runs on,
// and the system collects it.
class ChildWatch {
public:
    ~ChildWatch() {
        {
            MutexLock lock(mutex_);
            if (!thread_.joinable()) return;
            stopping_ = true;
        }
        wake();
        thread_.join();
        for (const Child& child : children_) {
            if (child.pidfd >= 0) ::close(child.pidfd);
        }
        if (wake_ >= 0) ::close(wake_);
    }

    void reap(pid_t pid) {
        Child child{pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
        MutexLock lock(mutex_);
        children_.push_back(child);
        startOrWake();
    }

    void readOn(int output, int error, OutputReader reader) {
        MutexLock lock(mutex_);
        readings_.push_back({output, error, std::move(reader)});
        startOrWake();
    }

private:
    struct Child {
        pid_t pid;
        int pidfd;  // -1 where the kernel has none: then looked at once a second
    };
    struct Reading {
        int output;
        int error;
        OutputReader reader;
    };

    void startOrWake() QN_REQUIRES(mutex_) {
        if (thread_.joinable()) {
            wake();
            return;
        }
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    void wake() {
        const uint64_t one = 1;
        if (wake_ >= 0) {
            const ssize_t written = ::write(wake_, &one, sizeof one);
            static_cast<void>(written);  // a full counter wakes the thread as well
        }
    }

    void run() {
        for (;;) {
            std::vector<pollfd> fds{{wake_, POLLIN, 0}};
            size_t polledChildren = 0, polledReadings = 0;
            bool unwatched = false;
            {
                MutexLock lock(mutex_);
                if (stopping_) return;
                for (const Child& child : children_) {
                    fds.push_back({child.pidfd, POLLIN, 0});  // a negative descriptor is left out
                    unwatched = unwatched || child.pidfd < 0;
                }
                for (const Reading& reading : readings_) {
                    fds.push_back({reading.output, POLLIN, 0});
                    fds.push_back({reading.error, POLLIN, 0});
                }
                polledChildren = children_.size();
                polledReadings = readings_.size();
            }
            if (::poll(fds.data(), fds.size(), unwatched ? 1000 : -1) < 0) {
                // Interrupted, or no room for the descriptors just now: try again rather than
                // leave every later child unreaped and its output unread.
                if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            if (fds[0].revents != 0) {
                uint64_t count = 0;
                const ssize_t got = ::read(wake_, &count, sizeof count);
                static_cast<void>(got);
            }
            MutexLock lock(mutex_);
            // Entries only join at the end while the poll runs: the first ones are those polled.
            std::vector<Child> running;
            for (size_t i = 0; i < children_.size(); ++i) {
                const Child& child = children_[i];
                const bool maybeEnded = i < polledChildren && (child.pidfd < 0 || fds[1 + i].revents != 0);
                if (maybeEnded && ::waitpid(child.pid, nullptr, WNOHANG) != 0) {
                    if (child.pidfd >= 0) ::close(child.pidfd);
                } else {
                    running.push_back(child);
                }
            }
            children_.swap(running);
            std::vector<Reading> open;
            for (size_t i = 0; i < readings_.size(); ++i) {
                Reading& reading = readings_[i];
                if (i < polledReadings) {
                    const size_t at = 1 + polledChildren + 2 * i;
                    if (fds[at].revents != 0 && reading.output >= 0) reading.reader.readOnce(reading.output);
                    if (fds[at + 1].revents != 0 && reading.error >= 0) reading.reader.readOnce(reading.error);
                }
                if (reading.output >= 0 || reading.error >= 0) open.push_back(std::move(reading));
            }
            readings_.swap(open);
        }
    }

    Mutex mutex_;
    std::vector<Child> children_ QN_GUARDED_BY(mutex_);
    std::vector<Reading> readings_ QN_GUARDED_BY(mutex_);
    // Made under the lock before the thread starts, and never changed while it runs.
    int wake_ = -1;
    bool stopping_ QN_GUARDED_BY(mutex_) = false;
    std::thread thread_ QN_GUARDED_BY(mutex_);
};

ChildWatch& childWatch() {
    static ChildWatch watch;
    return watch;
}

void reapWhenDone(pid_t pid) { childWatch().reap(pid); }

// The relay that takes over a running program's output: both streams are joined, the start's
// remaining share goes to the end of the log and the rest is read and dropped until the program
// and everything it started have closed them. It runs detached and outlives this process.
bool startRelay(int output, int error, const std::string& logPath, uint64_t budget) {
    // Fixed numbers above the two the relay uses, so moving them into place cannot collide.
    int high[2] = {output >= 0 ? ::fcntl(output, F_DUPFD_CLOEXEC, 10) : -1,
                   error >= 0 ? ::fcntl(error, F_DUPFD_CLOEXEC, 10) : -1};
    std::string readers;
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    for (int stream = 0; stream < 2; ++stream) {
        if (high[stream] < 0) continue;
        const std::string number = std::to_string(3 + stream);
        posix_spawn_file_actions_adddup2(&setup.actions, high[stream], 3 + stream);
        readers += "cat <&" + number + " 3<&- 4<&- & ";
    }
    const std::string script = "PATH=/usr/bin:/bin\n{ " + readers +
                               "wait; } | { head -c \"$1\" >>\"$2\"; exec cat >/dev/null; } 3<&- 4<&- &\n";
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 5);
    pid_t shell = 0;
    const int failed =
        spawn(shell, "/bin/sh", {"-c", script, "sh", std::to_string(budget), logPath}, setup);
    for (int fd : high) {
        if (fd >= 0) ::close(fd);
    }
    if (failed != 0) return false;
    // The shell leaves the relay running in the background and ends at once.
    while (::waitpid(shell, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// Hands the streams to the relay; without one the child watch reads them.
void handOn(int& output, int& error, const std::string& logPath, uint64_t budget) {
    if (output < 0 && error < 0) return;
    if (startRelay(output, error, logPath, budget)) {
        closeDescriptor(output);
        closeDescriptor(error);
        return;
    }
    childWatch().readOn(output, error, OutputReader{logPath, budget, {}, {}});
    output = -1;
    error = -1;
}

// spawnDetached's start; the pid of the program in `pid`.
int startDetached(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder, pid_t& pid) {
    SpawnSetup setup;
    int error = 0;
    if (!workingFolder.empty()) {
        error = posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder.c_str());
        if (error != 0) return error;
    }
    // Nothing of ours stays open in the program (the database, sockets, the instance lock).
    error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (error != 0) return error;

    return spawn(pid, program, arguments, setup);
}

}  // namespace

int spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder) {
    pid_t pid = 0;
    const int error = startDetached(program, arguments, workingFolder, pid);
    if (error != 0) return error;
    reapWhenDone(pid);
    return 0;
}

TrackedProgram::~TrackedProgram() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

TrackedProgram::TrackedProgram(TrackedProgram&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

TrackedProgram& TrackedProgram::operator=(TrackedProgram&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

bool TrackedProgram::running() const {
    if (descriptor_ < 0) return false;
    // The descriptor turns readable when the process ends, reaped or not.
    pollfd ended{descriptor_, POLLIN, 0};
    return ::poll(&ended, 1, 0) == 0;
}

int spawnTracked(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingFolder, TrackedProgram& started) {
    started = TrackedProgram();
    pid_t pid = 0;
    const int error = startDetached(program, arguments, workingFolder, pid);
    if (error != 0) return error;
    // Taken before the child watch can reap it, so the number is still the program's.
    started.descriptor_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    reapWhenDone(pid);
    return 0;
}

bool isExecutableFile(const std::string& path) {
    struct stat facts {};
    if (path.empty() || stat(path.c_str(), &facts) != 0) return false;
    return S_ISREG(facts.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool launchDesktopEntry(const std::string& path, const std::vector<std::string>& files) {
    GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(path.c_str());
    if (entry == nullptr) return false;
    GList* list = nullptr;
    for (const std::string& file : files) list = g_list_append(list, g_file_new_for_path(file.c_str()));
    GError* error = nullptr;
    const gboolean started = g_app_info_launch(G_APP_INFO(entry), list, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    g_list_free_full(list, g_object_unref);
    g_object_unref(entry);
    return started != FALSE;
}

CapturedProgram::~CapturedProgram() { letGo(); }

CapturedProgram::CapturedProgram(CapturedProgram&& other) noexcept { *this = std::move(other); }

CapturedProgram& CapturedProgram::operator=(CapturedProgram&& other) noexcept {
    if (this == &other) return *this;
    letGo();
    pid_ = std::exchange(other.pid_, -1);
    output_ = std::exchange(other.output_, -1);
    error_ = std::exchange(other.error_, -1);
    logPath_ = std::move(other.logPath_);
    logBudget_ = other.logBudget_;
    startedAt_ = other.startedAt_;
    return *this;
}

void CapturedProgram::letGo() {
    handOn(output_, error_, logPath_, logBudget_);
    if (pid_ > 0) reapWhenDone(pid_);
    pid_ = -1;
}

int spawnCaptured(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder, const std::string& outputLog, uint64_t logLimit,
                  CapturedProgram& started) {
    int outputPipe[2];
    int errorPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) return errno;
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return error;
    }
    SpawnSetup setup;
    int error = 0;
    if (!workingFolder.empty()) error = posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder.c_str());
    if (error == 0) error = posix_spawn_file_actions_adddup2(&setup.actions, outputPipe[1], 1);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&setup.actions, errorPipe[1], 2);
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    pid_t pid = 0;
    // Taken before the start: however late this thread goes on, the window never ends after it
    // should.
    const std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
    if (error == 0) error = spawn(pid, program, arguments, setup);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    if (error != 0) {
        ::close(outputPipe[0]);
        ::close(errorPipe[0]);
        return error;
    }
    CapturedProgram captured;
    captured.pid_ = pid;
    captured.output_ = outputPipe[0];
    captured.error_ = errorPipe[0];
    captured.logPath_ = outputLog;
    captured.logBudget_ = logLimit;
    captured.startedAt_ = startedAt;
    started = std::move(captured);
    return 0;
}

std::optional<ProgramEnd> watchStart(CapturedProgram program, std::chrono::milliseconds window) {
    using Clock = std::chrono::steady_clock;
    if (!program.started()) return std::nullopt;
    OutputReader reader{program.logPath_, program.logBudget_, {}, {}};
    const Clock::time_point deadline = program.startedAt_ + window;
    std::optional<ProgramEnd> end;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(program.pid_, &status, WNOHANG);
        const Clock::time_point now = Clock::now();
        if (done == program.pid_) {
            program.pid_ = -1;
            // An end first seen after the window (this thread may have been kept from running)
            // may have come after it too: only an end seen in time is quitting at once.
            if (now <= deadline) {
                end = ProgramEnd{WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), {}};
            }
            break;
        }
        if (now >= deadline) break;
        // The end of the program is looked for between reads, at least every 20 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        reader.pump(program.output_, program.error_, static_cast<int>(std::clamp<long long>(left, 1, 20)));
    }
    if (end) {
        // What it wrote just before it ended is still on its way; whatever it started may keep
        // the streams open, so this waits only a moment.
        const Clock::time_point grace = Clock::now() + std::chrono::milliseconds(250);
        while ((program.output_ >= 0 || program.error_ >= 0) && Clock::now() < grace) {
            reader.pump(program.output_, program.error_, 20);
        }
        end->outputTail = reader.tail.size() > kOutputTailLimit ? reader.tail.substr(reader.tail.size() - kOutputTailLimit)
                                                                 : reader.tail;
    }
    program.logBudget_ = reader.budget;
    return end;  // letting the program go hands on its output and waits for its end
}

}  // namespace qn::platform
