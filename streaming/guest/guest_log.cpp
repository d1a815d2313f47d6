#include "streaming/guest/guest_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "foundation/paths.h"

namespace qn::guest {
namespace {

// One log for the whole process; lines from different threads must not interleave.
std::mutex& logMutex() {
    static std::mutex* mutex = new std::mutex;  // never destroyed: threads may log during exit
    return *mutex;
}

std::string& path() {
    static std::string* value = new std::string;
    return *value;
}

}  // namespace

void startLog(bool writeLog) {
    std::lock_guard<std::mutex> lock(logMutex());
    path() = writeLog ? joinPath(dataFolder(), "quarn-guest.log") : std::string();
}

std::string logPath() {
    std::lock_guard<std::mutex> lock(logMutex());
    return path();
}

void log(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMutex());
    if (path().empty()) return;
    std::FILE* file = std::fopen(path().c_str(), "ab");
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

}  // namespace qn::guest
