#pragma once
// Test support for launching: finds the argument-recording stand-in program, reads what it
// recorded, and gives the desktop a handler set of its own (through the XDG folders) in which the
// stand-in handles the storefront schemes, folders and documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/paths.h"
#include "library/model/store.h"
#include "testing/temp_dir.h"

namespace qn::test {

// The stand-in is built into testing/ of the build folder; test programs live further down.
// A copy of the process store's game, read under the store's lock (a start may still be writing it
// from its own thread); none when there is no such game.
inline std::optional<Game> storedGame(const std::string& id) {
    Store& store = Store::instance();
    std::lock_guard<StoreMutex> lock(store.mutex);
    const Game* game = store.findGame(id);
    return game != nullptr ? std::optional<Game>(*game) : std::nullopt;
}

inline std::string argvRecorderPath() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder = parentPath(std::string(self, static_cast<size_t>(length)));
    for (int up = 0; up < 6 && !folder.empty(); ++up) {
        const std::string candidate = folder + "/testing/qn_argv_recorder";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (folder == "/") break;
        folder = parentPath(folder);
    }
    return {};
}

// A copy of the recording stand-in installed as an executable program at the path.
inline std::string installRecorder(const std::string& path) {
    createDirectories(parentPath(path));
    std::filesystem::copy_file(argvRecorderPath(), path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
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
    std::string bytes;
    while (!readFile(file, bytes)) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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

// XDG folders of the tests' own: with handlers, the stand-in opens the "steam",
// "com.epicgames.launcher" and "goggalaxy" schemes, folders and every document; without, nothing
// opens anything. The desktop library reads these folders once per process, so a process picks
// one set before its first launch and keeps it.
inline void useTestDesktop(const std::string& root, bool withHandlers) {
    const std::string data = root + "/data";
    const std::string config = root + "/config";
    createDirectories(data + "/applications");
    createDirectories(config);
    createDirectories(root + "/system-data");
    createDirectories(root + "/system-config");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "/system-data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root + "/system-config").c_str(), 1);
    setenv("GIO_USE_VFS", "local", 1);
    if (!withHandlers) return;
    const std::string types[] = {"x-scheme-handler/steam", "x-scheme-handler/com.epicgames.launcher",
                                 "x-scheme-handler/goggalaxy", "inode/directory", "application/octet-stream",
                                 "text/plain"};
    std::string mimeTypes;
    std::string defaults = "[Default Applications]\n";
    for (const std::string& type : types) {
        mimeTypes += type + ";";
        defaults += type + "=quarn-test-handler.desktop\n";
    }
    writeTestFile(data + "/applications/quarn-test-handler.desktop",
                  "[Desktop Entry]\nType=Application\nName=Quarn test handler\nExec=\"" + argvRecorderPath() +
                      "\" %u\nMimeType=" + mimeTypes + "\n");
    writeTestFile(data + "/applications/mimeapps.list", defaults);
    writeTestFile(config + "/mimeapps.list", defaults);
}

// Installs the handler set before the first test of the process runs.
class TestDesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::make_unique<TempDir>("quarn-desktop");
        useTestDesktop(root_->path(), true);
    }
    void TearDown() override { root_.reset(); }

private:
    std::unique_ptr<TempDir> root_;
};

// Every test program that launches anything does it on the test desktop, never the user's own.
inline ::testing::Environment* const kTestDesktop = ::testing::AddGlobalTestEnvironment(new TestDesktopEnvironment);

// The process's store opened on a database in a temp folder, and the file the recorder writes,
// for tests that launch games from the library.
class LaunchStoreTest : public ::testing::Test {
protected:
    explicit LaunchStoreTest(const std::string& prefix) : dir_(prefix) {}
    void SetUp() override {
        ASSERT_FALSE(argvRecorderPath().empty()) << "the argument recorder was not built";
        std::string error;
        ASSERT_TRUE(Store::instance().open(dir_.file("GameLibrary.db"), error)) << error;
        record_ = expectRecordAt(dir_.file("record"));
    }
    void TearDown() override { Store::instance().close(); }

    Emulator& addEmulator(const std::string& id, const std::string& executable, const std::string& launchTemplate) {
        Emulator emulator;
        emulator.id = id;
        emulator.name = id;
        emulator.executablePath = executable;
        emulator.launchArgumentTemplate = launchTemplate;
        std::lock_guard<StoreMutex> lock(Store::instance().mutex);
        EXPECT_TRUE(Store::instance().upsertEmulator(emulator));
        return *Store::instance().findEmulator(id);
    }

    TempDir dir_;
    std::string record_;
};

}  // namespace qn::test
