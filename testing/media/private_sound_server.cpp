#include "testing/media/private_sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "testing/test_servers.h"

extern char** environ;

namespace qn::test {
namespace {

// A program's words and environment (the given variables first, so they win over this process's),
// as exec takes them.
class Command {
public:
    Command(const std::vector<std::string>& words, const std::vector<std::string>& environment)
        : words_(words), environment_(environment) {
        for (char** e = environ; *e != nullptr; ++e) environment_.emplace_back(*e);
        for (std::string& word : words_) argv.push_back(word.data());
        argv.push_back(nullptr);
        for (std::string& variable : environment_) envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    std::vector<char*> argv, envp;

private:
    std::vector<std::string> words_, environment_;
};

// Starts a program found on PATH with its output in `outputFd` and its complaints in `errorFd` (or
// dropped, for -1); the process id, or -1.
pid_t spawn(const std::vector<std::string>& words, int outputFd, int errorFd = -1) {
    Command command(words, {});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    if (errorFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, command.argv[0], &actions, nullptr, command.argv.data(), command.envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts the sound server as a desktop runs its own: in a session of its own, apart from the
// programs that play (the kernel schedules each session as one group, so a busy program does not
// starve it). It ends with the thread that started it, should that end without stopping it. What it
// prints goes to `log`, so that a server that does not start can be asked why.
pid_t spawnServer(const std::vector<std::string>& words, const std::vector<std::string>& environment,
                  const std::string& log) {
    Command command(words, environment);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        execvpe(command.argv[0], command.argv.data(), command.envp.data());
        _exit(127);
    }
    close(output);
    return pid;
}

// What the server's log says went wrong: its last `count` errors (it logs "E:" in front of them),
// else its last warnings ("W:"), else its last lines, one after another on one line.
std::string complaintsIn(const std::string& file, size_t count) {
    std::vector<std::string> kept[3];  // errors, warnings, any
    if (std::FILE* in = std::fopen(file.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, in) != nullptr) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            if (text.empty()) continue;
            const bool kind[3] = {text.find("E: ") != std::string::npos, text.find("W: ") != std::string::npos, true};
            for (int k = 0; k < 3; ++k) {
                if (!kind[k]) continue;
                kept[k].push_back(text);
                if (kept[k].size() > count) kept[k].erase(kept[k].begin());
            }
        }
        std::fclose(in);
    }
    std::string joined;
    for (const std::vector<std::string>& lines : kept) {
        for (const std::string& text : lines) joined += (joined.empty() ? "" : " / ") + text;
        if (!joined.empty()) break;
    }
    return joined;
}

// How a process ended, for a message.
std::string endText(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "it could not be run";
    return "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

void end(pid_t pid) {
    kill(pid, SIGTERM);
    // A paused process takes its SIGTERM only once it runs again.
    kill(pid, SIGCONT);
    waitpid(pid, nullptr, 0);
}

}  // namespace

PrivateSoundServer::PrivateSoundServer(const std::vector<std::string>& outputs) {
    if (outputs.empty()) {
        why_ = "no output named";
        return;
    }
    const std::string runtime = folder_.file("run");
    ::mkdir(runtime.c_str(), 0700);
    const std::string socket = runtime + "/native";
    const std::vector<std::string> words = soundServerCommand(socket, outputs);
    // Every place of its own in this folder: a configuration or state folder named by the caller's
    // environment may lie where this user cannot write or even enter, and the server then exits.
    const std::string log = folder_.file("pulseaudio.log");
    pid_ = spawnServer(words,
                       {"HOME=" + folder_.path(), "XDG_RUNTIME_DIR=" + runtime,
                        "XDG_CONFIG_HOME=" + folder_.file("config"), "XDG_STATE_HOME=" + folder_.file("state"),
                        "XDG_CACHE_HOME=" + folder_.file("cache"), "XDG_DATA_HOME=" + folder_.file("data"),
                        "PULSE_STATE_PATH=" + folder_.file("state"), "PULSE_RUNTIME_PATH=" + runtime + "/pulse"},
                       log);
    if (pid_ < 0) {
        why_ = "pulseaudio could not be started";
        return;
    }
    address_ = "unix:" + socket;
    // It is ready once pactl reaches it on its socket. One that ends meanwhile is not waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string complaint;
    bool ready = false, ended = false;
    int status = 0;
    while (!ready && !ended && std::chrono::steady_clock::now() < deadline) {
        struct stat info{};
        ready = ::stat(socket.c_str(), &info) == 0 && control({"set-default-sink", outputs.front()}, &complaint);
        if (!ready) ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ready && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ready) {
        // What it printed up to now, not the lines of its ending.
        const std::string printed = complaintsIn(log, 4);
        why_ = ended ? "pulseaudio ended at its start (" + endText(status) + ")"
                     : "pulseaudio did not answer on " + socket + " within 10 s" +
                           (complaint.empty() ? "" : " (pactl: " + complaint + ")");
        why_ += printed.empty() ? "; it printed nothing" : "; it printed: " + printed;
        if (!ended) end(pid_);
        pid_ = -1;
        return;
    }
    pointedHere_.emplace("PULSE_SERVER", address_);
}

PrivateSoundServer::~PrivateSoundServer() {
    if (pid_ <= 0) return;
    pointedHere_.reset();
    end(pid_);
}

void PrivateSoundServer::pause() const {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void PrivateSoundServer::resume() const {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

std::optional<std::string> PrivateSoundServer::control(const std::vector<std::string>& arguments,
                                                       std::string* complaint) const {
    int ends[2], errors[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(ends[0]);
        close(ends[1]);
        return std::nullopt;
    }
    std::vector<std::string> words = {"pactl", "-s", address_};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(words, ends[1], errors[1]);
    close(ends[1]);
    close(errors[1]);
    // Its output first, then its complaints: pactl says little, far less than a pipe holds.
    std::string output, said;
    char buffer[256];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(got));
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    close(errors[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (complaint != nullptr) {
            while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
            *complaint = pid < 0 ? "it could not be started" : said.substr(said.rfind('\n') + 1);
        }
        return std::nullopt;
    }
    return output.substr(0, output.find('\n'));
}

SoundRecorder::SoundRecorder(const std::string& output, const std::string& file) : file_(file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Small fragments, so the recording keeps up with the output it listens to.
    pid_ = spawn({"parec", "--device=" + output + ".monitor", "--format=s16le", "--rate=48000", "--channels=2",
                  "--latency-msec=10", "--raw"},
                 fd);
    close(fd);
}

SoundRecorder::~SoundRecorder() {
    if (pid_ > 0) end(pid_);
}

std::vector<int16_t> SoundRecorder::stop() {
    if (pid_ > 0) end(pid_);
    pid_ = -1;
    std::vector<int16_t> samples;
    std::FILE* in = std::fopen(file_.c_str(), "rb");
    if (in == nullptr) return samples;
    int16_t buffer[4096];
    for (size_t got; (got = std::fread(buffer, sizeof(int16_t), 4096, in)) > 0;) {
        samples.insert(samples.end(), buffer, buffer + got);
    }
    std::fclose(in);
    return samples;
}

}  // namespace qn::test
