#pragma once
// Test support for programs Quarn starts: the argument-recording stand-in (testing/qn_argv_recorder
// of the build folder) and what it recorded. Point the stand-in at a record file, start it the way
// the code under test starts programs, then read the record.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qn::test {

// The stand-in is built into testing/ of the build folder; test programs live further down.
inline std::string argvRecorderPath() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (error) return {};
    for (int up = 0; up < 6 && !folder.empty(); ++up) {
        const std::filesystem::path candidate = folder / "testing" / "qn_argv_recorder";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (folder == folder.root_path()) break;
        folder = folder.parent_path();
    }
    return {};
}

struct Recorded {
    std::string cwd;
    bool ownSession = false;
    std::string fds;
    std::vector<std::string> args;  // the program first
};

// Points the stand-in at a fresh record file; every program started afterwards inherits it.
inline std::string expectRecordAt(const std::string& file) {
    unlink(file.c_str());
    setenv("QUARN_ARGV_RECORD", file.c_str(), 1);
    return file;
}

// Waits (bounded) for the stand-in's record and reads it.
inline std::optional<Recorded> waitForRecord(const std::string& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::ifstream in;
    while (in.open(file, std::ios::binary), !in.is_open()) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Recorded record;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        fields.push_back(bytes.substr(start, i - start));
        start = i + 1;
    }
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        const std::string& key = fields[i];
        const std::string& value = fields[i + 1];
        if (key == "cwd") record.cwd = value;
        if (key == "session") record.ownSession = value == "1";
        if (key == "fds") record.fds = value;
        if (key == "arg") record.args.push_back(value);
    }
    return record;
}

}  // namespace qn::test
