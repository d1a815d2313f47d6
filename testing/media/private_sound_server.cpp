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

// Starts a program found on PATH with its output in `outputFd`; the process id, or -1.
pid_t spawn(const std::vector<std::string>& words, int outputFd) {
    Command command(words, {});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, command.argv[0], &actions, nullptr, command.argv.data(), command.envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts the sound server as a desktop runs its own: in a session of its own, apart from the
// programs that play (the kernel schedules each session as one group, so a busy program does not
// starve it). It ends with the thread that started it, should that end without stopping it.
pid_t spawnServer(const std::vector<std::string>& words, const std::vector<std::string>& environment) {
    Command command(words, environment);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvpe(command.argv[0], command.argv.data(), command.envp.data());
        _exit(127);
    }
    return pid;
}

void end(pid_t pid) {
    kill(pid, SIGTERM);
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
    std::vector<std::string> words = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                      "--use-pid-file=no", "-L", "module-native-protocol-unix socket=" + socket};
    for (const std::string& output : outputs) {
        words.push_back("-L");
        words.push_back("module-null-sink sink_name=" + output + " rate=48000");
    }
    // Every place of its own in this folder: a configuration or state folder named by the caller's
    // environment may lie where this user cannot write or even enter, and the server then exits.
    pid_ = spawnServer(words, {"HOME=" + folder_.path(), "XDG_RUNTIME_DIR=" + runtime,
                               "XDG_CONFIG_HOME=" + folder_.file("config"), "XDG_STATE_HOME=" + folder_.file("state"),
                               "XDG_CACHE_HOME=" + folder_.file("cache"), "XDG_DATA_HOME=" + folder_.file("data"),
                               "PULSE_STATE_PATH=" + folder_.file("state"), "PULSE_RUNTIME_PATH=" + runtime + "/pulse"});
    if (pid_ < 0) {
        why_ = "pulseaudio could not be started";
        return;
    }
    address_ = "unix:" + socket;
    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
        struct stat info{};
        ready = ::stat(socket.c_str(), &info) == 0 && control({"set-default-sink", outputs.front()}).has_value();
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ready) {
        why_ = "pulseaudio did not answer within 10 s";
        end(pid_);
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

std::optional<std::string> PrivateSoundServer::control(const std::vector<std::string>& arguments) const {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> words = {"pactl", "-s", address_};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(words, ends[1]);
    close(ends[1]);
    std::string output;
    char buffer[256];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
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
