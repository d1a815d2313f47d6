// One data folder, one Quarn, with two real quarn processes on an X server of the test's own. Two
// launchers on one folder would each scan into the same library and double it. A second Quarn
// started on the folder while the first runs brings the first's window forward and ends, whatever
// became of the lock file meanwhile (deleted or replaced, as cleaners and sync tools do, or made a
// folder or a link), and also while the first is still starting. Started from a network of its
// own (as a sandbox or a container starts it), where the first cannot be asked, it says why in a
// window of its own and ends with a failure, as a start from a desktop launcher must be seen.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/run_quarn.h"
#include "app/test_support/quarn_on_screen.h"
#include "foundation/paths.h"
#include "testing/quarn_child.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

class OneDataFolder : public test::QuarnOnScreen {
protected:
    // The second quarn from another network shows its window on this test's X server.
    OneDataFolder() : QuarnOnScreen("quarn-one-folder", 1280, 800, true) {}

    // A second quarn on the same data folder, to its end: its exit code and what it printed. From
    // another network when `runThrough` names unshare; without a display when `display` is false.
    struct Second {
        int code = -1;
        std::string printed;
        bool noNamespace = false;  // unshare could not make one here
    };
    Second startSecond(const std::string& name, bool otherNetwork, bool display,
                       const std::function<void(test::QuarnChild&)>& whileRunning = {}) {
        const std::string printed = logs.file(name + ".txt");
        std::vector<std::string> dropped = {"WAYLAND_"};
        if (!display) dropped.push_back("DISPLAY=");
        std::vector<std::string> through;
        // An ordinary user makes the network as root of a user namespace of his own.
        if (otherNetwork) through = {"/usr/bin/unshare", "--net"};
        if (otherNetwork && geteuid() != 0) through.insert(through.begin() + 1, "--map-root-user");
        test::QuarnChild second =
            test::startQuarn({"QUARN_DATA_DIR=" + data.path()}, printed, dropped, {}, QUARN_EXECUTABLE, through);
        Second result;
        if (second.pid <= 0) return result;
        if (whileRunning) whileRunning(second);
        result.code = test::waitForExit(second, std::chrono::seconds(60));
        test::killQuarn(second);
        readFile(printed, result.printed);
        result.noNamespace = result.printed.rfind("unshare:", 0) == 0;
        return result;
    }
    // How many launchers have started on the folder: each writes this line in its log.
    int launchersStarted() const {
        std::string log;
        readFile(data.file("quarn.log"), log);
        int count = 0;
        for (size_t at = log.find("Quarn for Linux started"); at != std::string::npos;
             at = log.find("Quarn for Linux started", at + 1)) {
            ++count;
        }
        return count;
    }
    // The first launcher holds the folder's name for second starts (its abstract socket), which it
    // takes first of all, before its window and its frames exist.
    bool nameTaken() const {
        std::ifstream sockets("/proc/net/unix");
        const std::string name = "@" + instanceLockName(data.path());
        std::string line;
        while (std::getline(sockets, line)) {
            if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) {
                return true;
            }
        }
        return false;
    }
};

// Deleted, replaced, made a folder or a link while the first runs: a second start in the same
// session reaches the first, which brings its window forward; from another network it is refused
// all the same, by the lock on the folder itself.
TEST_F(OneDataFolder, WhateverBecomesOfTheLockFileASecondQuarnDoesNotRun) {
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "one_folder_first_window.png")) << output();
    const std::string lockFile = data.file(kInstanceLockFile);
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"deleted", [&] { fs::remove(lockFile); }},
        {"replaced", [&] {
             fs::remove(lockFile);
             test::writeTestFile(lockFile, "");
         }},
        {"a folder", [&] {
             fs::remove(lockFile);
             fs::create_directory(lockFile);
         }},
        {"a link", [&] {
             fs::remove_all(lockFile);
             fs::create_symlink("/dev/null", lockFile);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const Second here = startSecond(std::string("here-") + c.what, false, true);
        EXPECT_EQ(here.code, 0) << here.printed;
        EXPECT_NE(here.printed.find("its window was brought to the front"), std::string::npos) << here.printed;
        const Second elsewhere = startSecond(std::string("elsewhere-") + c.what, true, false);
        if (elsewhere.noNamespace) GTEST_SKIP() << "no network namespace can be made here: " << elsewhere.printed;
        EXPECT_EQ(elsewhere.code, 1) << elsewhere.printed;
        EXPECT_NE(elsewhere.printed.find("Quarn is already running with the data folder\n" + data.path()),
                  std::string::npos)
            << elsewhere.printed;
        EXPECT_TRUE(running()) << "the first runs on:\n" << output();
        EXPECT_EQ(launchersStarted(), 1) << output();
    }
    // Started while the lock file is a link, a launcher says so, and still keeps the folder.
    ASSERT_EQ(kill(quarn.pid, SIGTERM), 0);
    ASSERT_EQ(test::waitForExit(quarn, std::chrono::seconds(30)), 0) << output();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "one_folder_lock_file_a_link.png")) << output();
    EXPECT_NE(output().find(lockFile + " is a link, not the lock file Quarn keeps there"), std::string::npos)
        << output();
    const Second elsewhere = startSecond("elsewhere-after-link", true, false);
    EXPECT_EQ(elsewhere.code, 1) << elsewhere.printed;
    EXPECT_EQ(launchersStarted(), 2) << output();
}

// The first still starting (it holds the folder but draws no frame yet, so cannot answer at once):
// the second waits for its answer instead of running beside it or giving up.
TEST_F(OneDataFolder, ASecondQuarnWhileTheFirstIsStillStartingWaitsForItsWindow) {
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!nameTaken() && running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(nameTaken()) << output();
    const Second second = startSecond("while-starting", false, true);
    EXPECT_EQ(second.code, 0) << second.printed;
    EXPECT_NE(second.printed.find("its window was brought to the front"), std::string::npos) << second.printed;
    EXPECT_EQ(launchersStarted(), 1) << output();
}

// From a network of its own, with the desktop there, the second start's reason comes up in a
// window (with a window manager, as on a desktop), which Enter closes; it ends with a failure.
TEST_F(OneDataFolder, ASecondQuarnFromAnotherNetworkSaysWhyInAWindowAndFails) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "one_folder_first_window.png")) << output();
    ASSERT_GT(waitForQuarnWindow().width, 0) << output();
    ASSERT_EQ(quarnWindowsShown(), 1);
    bool boxShown = false;
    const Second second = startSecond("other-network", true, true, [&](test::QuarnChild&) {
        // A window of the second's own comes up beside the first's: its message box.
        boxShown = waitFor([&](const test::ScreenPixels&) { return quarnWindowsShown() == 2; },
                           "one_folder_second_says_why.png");
        if (boxShown) tapElsewhere(kEnter);
    });
    if (second.noNamespace) GTEST_SKIP() << "no network namespace can be made here: " << second.printed;
    EXPECT_TRUE(boxShown) << "no window told why (see the picture)\n" << second.printed;
    EXPECT_EQ(second.code, 1) << second.printed;
    EXPECT_NE(second.printed.find("in another session or sandbox"), std::string::npos) << second.printed;
    EXPECT_TRUE(running()) << "the first runs on:\n" << output();
    EXPECT_EQ(launchersStarted(), 1) << output();
}

}  // namespace
}  // namespace qn
