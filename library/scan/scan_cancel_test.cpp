// A scan asked to cancel while a game folder answers slowly, as a network share or a disk that is
// waking up does: it reads no more folders, its listing threads stop with it, and the library is
// as it was before it.
#include "library/scan/scan_cancel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "foundation/job_runner.h"
#include "library/scan/scanner.h"
#include "library/scan/test_support/scan_test_support.h"
#include "testing/slow_folder.h"

namespace qn::scanner {
namespace {

using namespace std::chrono_literals;

class ScanCancel : public test::ScanFixture {};

TEST_F(ScanCancel, ACancelledScanReadsNoMoreFoldersAndKeepsNothing) {
    // The slow drive holds twenty game folders and a loose game; a folder on a quick drive holds a
    // game the library does not know yet and lacks one it does: a whole scan adds and removes.
    constexpr int kFolders = 20;
    for (int i = 0; i < kFolders; ++i) {
        const std::string name = "Game " + std::to_string(i);
        touch("share/" + name + "/" + name + ".sfc", "rom");
    }
    touch("share/Loose.sfc", "rom");
    touch("local/New.sfc", "rom");
    test::SlowFolder slow(path("share"), path("slow"), 1h);
    if (!slow.mounted()) GTEST_SKIP() << "no folder that answers slowly: " << slow.whyNot();
    {
        StoreLock lock(store.mutex);
        test::seed(store, Emulator{.id = "SNES", .name = "Snes", .supportedFileTypesCSV = "sfc"});
        addFolder({.emulatorID = "SNES", .folderPath = "local"});
        addFolder({.emulatorID = "SNES", .folderPath = "slow"});
        addGame({.title = "Gone", .romPath = "local/Gone.sfc", .emulatorIDString = "SNES"});
    }
    const std::vector<std::string> before = gamePaths();

    // Made after the slow folder, so that its threads see it.
    JobRunner runner([](const std::function<void()>&) {});
    ScanResult result;
    const JobHandle job = runner.post([&] { result = scan(); });
    ASSERT_TRUE(slow.waitForListings(1, 20s)) << "the scan never reached the slow folder";
    job.cancel();
    // The listings under way answer now, and so would every later one: only the cancel stops it.
    slow.release();
    ASSERT_TRUE(job.waitFor(60s)) << "the cancelled scan did not end";
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.added + result.removedMissing, 0);
    EXPECT_LT(slow.listingsAsked(), size_t{kFolders}) << "folders were still read after the cancel";
    {
        StoreLock lock(store.mutex);
        EXPECT_EQ(gamePaths(), before) << "the cancelled scan kept some of its changes";
    }
    EXPECT_TRUE(runner.stop(20s));

    // The same scan left to finish reads every folder and keeps what it found.
    const ScanResult whole = scan();
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(whole.added, kFolders + 2);
    EXPECT_EQ(whole.removedMissing, 1);
}

}  // namespace
}  // namespace qn::scanner
