// Scans of trees that a careless user or a hostile file system makes: FIFOs where small files are
// read, names in another encoding than UTF-8, a share that is not mounted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "foundation/paths.h"
#include "library/scan/scan_test_support.h"
#include "library/scan/scanner.h"
#include "platform/files.h"
#include "testing/fifo_trap.h"

namespace qn::scanner {
namespace {

class HostileScan : public test::ScanFixture {
protected:
    void SetUp() override {
        test::ScanFixture::SetUp();
        platform::setFstabPathForTesting(dir.file("no-fstab"));
        Settings::instance().remove("Library.RememberedMountPoints");
        forgetRememberedMountPoints();
    }
    void TearDown() override {
        platform::setMountInfoPathForTesting("");
        platform::setFstabPathForTesting("");
        Settings::instance().remove("Library.RememberedMountPoints");
        forgetRememberedMountPoints();
        test::ScanFixture::TearDown();
    }
    void useMountInfo(const std::vector<std::string>& points) {
        std::string text = "22 1 254:1 / / rw shared:1 - ext4 /dev/vda1 rw\n";
        int id = 90;
        for (const std::string& point : points) {
            text += std::to_string(id++) + " 22 0:50 / " + point + " rw shared:2 - nfs4 server:/export rw\n";
        }
        test::writeTestFile(dir.file("mountinfo"), text);
        platform::setMountInfoPathForTesting(dir.file("mountinfo"));
    }
};

// A FIFO named like a cue sheet or a PARAM.SFO would hold the scan, and the store's lock with it,
// until something wrote to it: small files are refused unless they are plain files.
TEST_F(HostileScan, FifosNamedLikeSheetsOrParamSfoDoNotHoldTheScan) {
    addEmulator("PSX", "Duck", "cue,bin");
    addFolder("PSX", "psx");
    touch("psx/Game.bin");
    addEmulator("PS3", "RPCS3");
    addFolder("PS3", "ps3");
    touch("ps3/Folder Game/PS3_GAME/USRDIR/EBOOT.BIN");
    ASSERT_TRUE(createDirectories(path("ps3/Folder Game/PS3_GAME")));
    test::FifoTrap sheet(path("psx/Game.cue"));
    test::FifoTrap paramSfo(path("ps3/Folder Game/PS3_GAME/PARAM.SFO"));
    ASSERT_TRUE(sheet.made() && paramSfo.made());
    EXPECT_EQ(scan().added, 1);  // the sheet's name alone makes it the game; no PARAM.SFO, no PS3 game
    EXPECT_FALSE(sheet.caughtAReader()) << "the scan waited on the sheet";
    EXPECT_FALSE(paramSfo.caughtAReader()) << "the scan waited on the PARAM.SFO";
}

// Names in another encoding (common on old drives) cannot become games; the summary says how many.
TEST_F(HostileScan, NamesThatAreNotUtf8AreCountedInTheSummary) {
    addEmulator("E", "Emu", "sfc");
    addFolder("E", "roms");
    touch("roms/Good.sfc");
    touch("roms/Caf\xE9.sfc");
    touch("roms/\xFF\xFE.sfc");
    addFolder("E", "roms");  // the same folder twice: each file is counted once
    const ScanResult result = scan();
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.skippedNotUtf8, 2);
    const std::vector<std::string> lines = summaryLines(result);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Skipped 2 file(s) whose names are not valid UTF-8 (rename them to add them)");
}

// A game folder on a share mounted outside the desktop's places (~/nas): when the share is not
// mounted at the next scan, its games are kept and shown as not connected, as under /media.
TEST_F(HostileScan, GamesOnAShareThatIsNotMountedAreKept) {
    addEmulator("E", "Emu", "sfc");
    addFolder("E", "nas/snes");
    touch("nas/snes/Mario.sfc");
    touch("nas/snes/Zelda.sfc");
    useMountInfo({path("nas")});
    ASSERT_EQ(scan().added, 2);

    useMountInfo({});
    std::filesystem::remove_all(path("nas/snes"));  // the empty mount point is what is left
    const ScanResult result = scan();
    EXPECT_EQ(result.removedMissing, 0);
    EXPECT_EQ(result.removedNested, 0);
    std::lock_guard<StoreMutex> lock(store.mutex);
    ASSERT_TRUE(gameAt("nas/snes/Mario.sfc"));
    EXPECT_EQ(missingDrive(gameAt("nas/snes/Mario.sfc")->romPath), path("nas"));
    EXPECT_EQ(store.games.size(), 2u);
}

}  // namespace
}  // namespace qn::scanner
