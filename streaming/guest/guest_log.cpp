#include "streaming/guest/guest_log.h"

#include <cstdio>
#include <ctime>

#include "foundation/paths.h"
#include "platform/mutex.h"

namespace qn::guest {
namespace {

// One log for the whole process; lines from different threads must not interleave.
struct GuestLog {
    Mutex mutex;
    std::string path QN_GUARDED_BY(mutex);  // empty: lines are dropped
};

GuestLog& guestLog() {
    static GuestLog instance;
    return instance;
}

// Made before main, so it is destroyed after everything made later that may still log.
[[maybe_unused]] const GuestLog& guestLogMadeEarly = guestLog();

}  // namespace

void startLog(bool writeLog) {
    GuestLog& guest = guestLog();
    MutexLock lock(guest.mutex);
    guest.path = writeLog ? joinPath(dataFolder(), "quarn-guest.log") : std::string();
}

std::string logPath() {
    GuestLog& guest = guestLog();
    MutexLock lock(guest.mutex);
    return guest.path;
}

void log(const std::string& text) {
    GuestLog& guest = guestLog();
    MutexLock lock(guest.mutex);
    if (guest.path.empty()) return;
    std::FILE* file = std::fopen(guest.path.c_str(), "ab");
    if (!file) return;  // a log that cannot be written loses the line, never the program
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::fprintf(file, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

void raiseStreamThread(platform::ThreadWork work) {
    platform::raiseThreadFor(work, [](const std::string& line) { log(line); });
}

}  // namespace qn::guest
