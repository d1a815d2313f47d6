/*
 * Answers questions about the process and its surroundings: program path, environment, home
 * folder, login and host names, and processor count. Failures come back as empty strings, and the
 * processor count is at least one, so callers get no error code. Home folder and login name share
 * one reader of the password database but weigh it differently: HOME goes before it, USER after
 * it.
 */
#include "platform/machine.h"

#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

namespace qn::platform {
namespace {

// The password-database entry of the effective user, passed to `take` while its buffer lives.
template <typename Take>
std::string fromPasswordEntry(Take take) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    // ERANGE means the entry did not fit, so the buffer doubles: from 4096 bytes, the eighth and
    // last try has 524288.
    for (int attempt = 0; attempt < 8; ++attempt) {
        passwd entry {};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found) return {};
        return take(*found);
    }
    return {};
}

}  // namespace

std::string executablePath() {
    std::vector<char> buffer(1024);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        // readlink cuts a long path silently and adds no terminator, so a result that fills the
        // buffer may be incomplete and is read again with twice the room.
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeDirectory() {
    std::string home = environmentVariable("HOME");
    if (!home.empty()) return home;
    return fromPasswordEntry([](const passwd& entry) {
        return std::string(entry.pw_dir ? entry.pw_dir : "");
    });
}

std::string loginName() {
    std::string name = fromPasswordEntry([](const passwd& entry) {
        return std::string(entry.pw_name ? entry.pw_name : "");
    });
    return name.empty() ? environmentVariable("USER") : name;
}

std::string hostName() {
    char buffer[256] = {};
    // The last byte is held back and stays zero, because a truncated name may come without a
    // terminator.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return std::string(buffer);
}

int usableProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The call fails where the kernel's processor mask is larger than cpu_set_t; the fallback may
    // report 0, hence its floor of 1.
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace qn::platform
