#pragma once
// Test support: the guest's log lines written while the object lives, without their time stamps,
// and waits that wake each time a line is written.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "streaming/guest/guest_log.h"
#include "testing/folder_watch.h"

namespace qn::test {

class LogCapture {
public:
    LogCapture() : written_(dataFolder()) {
        guest::startLog(true);
        std::remove(guest::logPath().c_str());
    }
    ~LogCapture() { guest::startLog(false); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::string text;
        readFile(guest::logPath(), text);
        std::vector<std::string> result;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            result.push_back(line.size() > 20 ? line.substr(20) : line);  // "YYYY-MM-DD HH:MM:SS "
            at = end + 1;
        }
        return result;
    }
    bool has(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& line : lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Waits (at most 20 s) until the condition holds, checking it again after each line written:
    // for what the guest logs, and for state it changes before it logs.
    bool waitUntil(const std::function<bool()>& condition) { return written_.waitUntil(condition); }

private:
    FolderWatch written_;
};

}  // namespace qn::test
