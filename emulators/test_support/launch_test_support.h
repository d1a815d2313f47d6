#pragma once
// Test support for launching: installs the argument-recording stand-in (testing/argv_record.h)
// as a program, and gives the desktop a handler set of its own (through the XDG folders) in which the
// stand-in handles the storefront schemes, folders and documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/paths.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "library/model/test_support/temp_library.h"
#include "testing/argv_record.h"
#include "testing/temp_dir.h"

namespace qn::test {

// A copy of the process store's game, read under the store's lock (a start may still be writing it
// from its own thread); none when there is no such game.
inline std::optional<Game> storedGame(const std::string& id) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    const Game* game = store.findGame(id);
    return game != nullptr ? std::optional<Game>(*game) : std::nullopt;
}

// A copy of the recording stand-in installed as an executable program at the path.
inline std::string installRecorder(const std::string& path) {
    createDirectories(parentPath(path));
    std::filesystem::copy_file(argvRecorderPath(), path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// XDG folders of the tests' own, where the stand-in opens the given types (MIME types, and
// "x-scheme-handler/<scheme>" for links) and nothing else does. The desktop library reads these
// folders once per process, so a process picks one set before its first launch and keeps it.
inline void useTestDesktop(const std::string& root, const std::vector<std::string>& types) {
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
    if (types.empty()) return;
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

// With handlers, the stand-in opens the "steam", "com.epicgames.launcher" and "goggalaxy" schemes,
// folders and every document; without, nothing opens anything.
inline void useTestDesktop(const std::string& root, bool withHandlers) {
    if (!withHandlers) {
        useTestDesktop(root, std::vector<std::string>{});
        return;
    }
    useTestDesktop(root, {"x-scheme-handler/steam", "x-scheme-handler/com.epicgames.launcher",
                          "x-scheme-handler/goggalaxy", "inode/directory", "application/octet-stream", "text/plain"});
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
class LaunchStoreTest : public ::testing::Test, protected TempLibrary {
protected:
    explicit LaunchStoreTest(const std::string& prefix) : TempLibrary(prefix) {}
    void SetUp() override {
        ASSERT_FALSE(argvRecorderPath().empty()) << "the argument recorder was not built";
        record_ = expectRecordAt(dir.file("record"));
    }

    std::string record_;
};

}  // namespace qn::test
