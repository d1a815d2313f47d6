// Closing the real program during "Scan Paths" of a game folder that answers slowly, as a network
// share or a disk that is waking up does: the folder is a FUSE file system of the test's own
// whose every listing takes a second and a half, and it holds forty game folders, so the scan
// would read it for a minute. Quarn is closed while the scan reads there: it ends the orderly way,
// without the exit's last resort of leaving its background jobs running (after 60 s), the scan
// reads no more folders, and the library is as it was before the scan.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <string>

#include "app/test_support/quarn_on_screen.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "testing/slow_folder.h"

namespace qn {
namespace {

using namespace std::chrono_literals;

class QuarnCloseDuringScan : public test::QuarnOnScreen {
protected:
    QuarnCloseDuringScan() : QuarnOnScreen("quarn-close-scan") {}

    static constexpr int kGameFolders = 40;
    test::TempDir share{"quarn-slow-share"};
};

TEST_F(QuarnCloseDuringScan, ClosingWhileAFolderAnswersSlowlyEndsWithoutLeavingJobsBehind) {
    for (int i = 0; i < kGameFolders; ++i) {
        const std::string name = "Game " + std::to_string(i);
        test::writeTestFile(share.file(name + "/" + name + ".sfc"), "rom");
    }
    test::SlowFolder slow(share.path(), data.file("share"), 1500ms);
    if (!slow.mounted()) GTEST_SKIP() << "no folder that answers slowly: " << slow.whyNot();
    {
        Store& store = Store::instance();
        std::string opened;
        ASSERT_TRUE(store.open(data.file("GameLibrary.db"), opened)) << opened;
        test::seed(store, Emulator{.id = "snes", .name = "Super Nintendo", .supportedFileTypesCSV = "sfc"});
        test::seedFolder(store, GameFolder{.emulatorID = "snes", .folderPath = slow.path()});
        test::seed(store, Game{.id = "known", .title = "Game 0", .romPath = slow.path() + "/Game 0/Game 0.sfc",
                               .emulatorIDString = "snes"});
        store.close();
    }
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "close_scan_1_window.png")) << output();

    // Escape (B) goes to the covers, Up to the search field; Right twice passes "+ Add Game" to
    // "Scan Paths", which Enter presses.
    tapAndLook({kEscape, kUp, kRight, kRight});
    keep("close_scan_2_scan_focused.png");
    // The start looks into the folder too (twice): the scan's own listings are those after Enter,
    // which Quarn has taken before the close (else, on a loaded machine, the close came first).
    const size_t beforeScan = slow.listingsAsked();
    tapAndLook(kEnter);
    ASSERT_TRUE(slow.waitForListings(beforeScan + 2, 60s)) << "the scan never read the slow folder\n" << output();
    keep("close_scan_3_scanning.png");

    const auto closing = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(quarn.pid, SIGTERM), 0);
    ASSERT_EQ(test::waitForExit(quarn, 120s), 0) << output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
    // A figure for the record, not a goal: the close waits for the listing under way at most.
    std::cout << "Quarn closed during the scan in " << took.count() << " ms\n";
    RecordProperty("close_ms", static_cast<int>(took.count()));

    const std::string said = output();
    EXPECT_NE(said.find("Scan cancelled: nothing of it was kept"), std::string::npos) << said;
    EXPECT_EQ(said.find("still running after"), std::string::npos) << said;
    EXPECT_EQ(said.find("Quarn ends without waiting for the background jobs still running"), std::string::npos)
        << said;
    EXPECT_LT(slow.listingsAsked(), size_t{kGameFolders}) << "the scan read on after the close";

    Store& store = Store::instance();
    std::string opened;
    ASSERT_TRUE(store.open(data.file("GameLibrary.db"), opened)) << opened;
    {
        StoreLock lock(store.mutex);
        ASSERT_EQ(store.games.size(), 1u) << "the cancelled scan kept some of its changes";
        EXPECT_EQ(store.games[0].id, "known");
    }
    store.close();
}

}  // namespace
}  // namespace qn
