#pragma once
// The sound server of a test's world (testing/test_world.sh), held up as a busy machine holds it:
// stopped for a while, then let go, when it hands over at once what it kept meanwhile.
#include <dirent.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace qn::test {

// The world's sound server: the one serving in $XDG_RUNTIME_DIR; 0 when there is none.
inline pid_t worldSoundServer() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return 0;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return 0;
    pid_t found = 0;
    while (const dirent* entry = readdir(processes)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream comm("/proc/" + std::string(entry->d_name) + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != "pulseaudio") continue;
        std::ifstream cmdline("/proc/" + std::string(entry->d_name) + "/cmdline");
        const std::string arguments{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
        if (arguments.find(std::string(runtime) + "/") != std::string::npos) {
            found = pid;
            break;
        }
    }
    closedir(processes);
    return found;
}

// Whether the process is stopped (state T), by its /proc entry.
inline bool processStopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'T';
}

// Stops the process, waits until it has stopped (kill only queues the stop), holds it `held`, and
// lets it go. False when it could not be stopped within a minute.
inline bool holdProcess(pid_t pid, std::chrono::milliseconds held) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!processStopped(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGCONT);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // How long a busy machine held it is what the test plays, not a wait for an event.
    std::this_thread::sleep_for(held);
    return ::kill(pid, SIGCONT) == 0;
}

}  // namespace qn::test
