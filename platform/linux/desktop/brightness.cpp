/*
 * Moves display brightness by a number of steps, over two routes: backlight devices in a sysfs
 * folder, and a monitor reached through the ddcutil program. Both routes read the present value,
 * let brightnessAfterStep choose the target and write it back, so nothing is remembered between
 * calls. A backlight is written directly first and through logind when that fails. Everything runs
 * synchronously: the logind call may take up to 3 seconds, and ddcutil is waited for without a
 * limit, so a caller's thread is held meanwhile.
 */
#include "platform/brightness.h"

#include <gio/gio.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/dialogs.h"

extern char** environ;

namespace qn::platform {
namespace {

// Gives nullopt for a missing file, for text that is not a number and for a negative value, so
// callers need a single check.
std::optional<int> readNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    long value = 0;
    if (!(in >> value) || value < 0) return std::nullopt;
    return static_cast<int>(value);
}

// Writing the file needs root or a udev rule; logind lets the user of the active session set the
// brightness of its own displays without either.
bool writeBacklight(const std::filesystem::path& device, int value) {
    {
        std::ofstream out(device / "brightness");
        // The flush belongs to the test: the stream buffers the number, and a refusal by the
        // kernel shows only once it is really written.
        if (out && (out << value) && (out.flush(), out.good())) return true;
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (bus == nullptr) return false;
    GError* error = nullptr;
    const std::string name = device.filename().string();
    // logind wants the device's folder name, not its path, and the value as an unsigned 32-bit
    // number. 3000 is the timeout in milliseconds.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session",
        "SetBrightness", g_variant_new("(ssu)", "backlight", name.c_str(), static_cast<guint32>(value)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

// Runs a program (no shell) and collects what it prints; nullopt when it cannot run or fails.
std::optional<std::string> runProgram(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // argv needs writable char pointers, so they point into this copy, which must stay unchanged
    // until the spawn is done.
    std::vector<std::string> copy = arguments;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be a path to the program, and
    // the list must not be empty.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to be closed, or the read loop below would never see the end of
    // the output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[512];
    ssize_t n;
    // The output is drained before waitpid: a child that fills the pipe would block, and waiting
    // for it first would hang both. A read interrupted by a signal is repeated.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

// A monitor's brightness over DDC/CI: VCP feature 0x10, read as "VCP 10 C <current> <maximum>".
bool stepMonitorsOverDdc(int step, std::string& error) {
    const std::string ddcutil = findProgramOnPath("ddcutil");
    if (ddcutil.empty()) {
        error = "ddcutil is not installed";
        return false;
    }
    std::optional<std::string> answer = runProgram({ddcutil, "getvcp", "10", "--brief"});
    if (!answer) {
        error = "no monitor answered over DDC/CI";
        return false;
    }
    std::istringstream words(*answer);
    std::string vcp, code, type;
    BrightnessRange range;
    if (!(words >> vcp >> code >> type >> range.current >> range.maximum) || vcp != "VCP" || type != "C") {
        error = "the monitor's brightness could not be read";
        return false;
    }
    const int target = brightnessAfterStep(range, step);
    // A monitor already at its limit counts as success, and ddcutil is not run a second time.
    if (target == range.current) return true;
    if (!runProgram({ddcutil, "setvcp", "10", std::to_string(target)})) {
        error = "the monitor refused the new brightness";
        return false;
    }
    return true;
}

}  // namespace

// Wide ranges move by a sixteenth of their span per step, narrow ones by single units. From 50 in
// 0 to 100, one step is 100 / 16 = 6 and gives 56; from 3 in 1 to 7 it gives 4. The early return
// also keeps std::clamp from getting a minimum above its maximum, which is undefined.
int brightnessAfterStep(const BrightnessRange& range, int step) {
    if (range.minimum >= range.maximum) return range.current;
    const int span = range.maximum - range.minimum;
    const int delta = span >= 32 ? step * (span / 16) : step;
    return std::clamp(range.current + delta, range.minimum, range.maximum);
}

bool stepBacklights(const std::string& backlightFolder, int step, std::string& why) {
    std::error_code ec;
    std::filesystem::directory_iterator it(backlightFolder, ec);
    if (ec) {
        why = "this computer has no backlight devices";
        return false;
    }
    bool changed = false;
    bool any = false;
    for (const auto& entry : it) {
        std::optional<int> current = readNumber(entry.path() / "brightness");
        std::optional<int> maximum = readNumber(entry.path() / "max_brightness");
        if (!current || !maximum) continue;
        any = true;
        // A backlight at 0 is often switched off entirely; the lowest step keeps the panel lit.
        BrightnessRange range{std::min(1, *maximum), *current, *maximum};
        const int target = brightnessAfterStep(range, step);
        // A device already at its target counts as changed, so stepping up at full brightness is
        // not reported as a failure. One success among several devices is enough.
        if (target == *current || writeBacklight(entry.path(), target)) changed = true;
    }
    if (!changed) why = any ? "the backlight refused the new brightness" : "this computer has no backlight devices";
    return changed;
}

bool stepDisplayBrightness(int step, std::string& why) {
    std::string backlightError, monitorError;
    const bool panel = stepBacklights("/sys/class/backlight", step, backlightError);
    // The monitor is stepped even when the panel succeeded, so both move together. The reason is
    // filled in only when both fail, for example "this computer has no backlight devices; ddcutil
    // is not installed".
    const bool monitor = stepMonitorsOverDdc(step, monitorError);
    if (!panel && !monitor) why = backlightError + "; " + monitorError;
    return panel || monitor;
}

}  // namespace qn::platform
