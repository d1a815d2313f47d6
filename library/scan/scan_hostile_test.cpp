// Scans of trees that a careless user or a hostile file system makes: FIFOs where small files are
// read, names in another encoding than UTF-8, a share that is not mounted.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "foundation/missing_drive.h"
#include "foundation/paths.h"
#include "library/model/test_support/seed.h"
#include "library/scan/test_support/scan_test_support.h"
#include "library/scan/scanner.h"
#include "platform/files.h"
#include "testing/fifo_trap.h"
#include "testing/small_volume.h"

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
        platform::setMountInfoPathForTesting("");  // also opened afresh in the process's own namespace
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
    test::seed(store, Emulator{.id = "PSX", .name = "Duck", .supportedFileTypesCSV = "cue,bin"});
    addFolder({.emulatorID = "PSX", .folderPath = "psx"});
    touch("psx/Game.bin");
    test::seed(store, Emulator{.id = "PS3", .name = "RPCS3"});
    addFolder({.emulatorID = "PS3", .folderPath = "ps3"});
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
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "roms"});
    touch("roms/Good.sfc");
    touch("roms/Caf\xE9.sfc");
    touch("roms/\xFF\xFE.sfc");
    addFolder({.emulatorID = "E", .folderPath = "roms"});  // the same folder twice: each file is counted once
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
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "nas/snes"});
    touch("nas/snes/Mario.sfc");
    touch("nas/snes/Zelda.sfc");
    useMountInfo({path("nas")});
    ASSERT_EQ(scan().added, 2);

    useMountInfo({});
    std::filesystem::remove_all(path("nas/snes"));  // the empty mount point is what is left
    const ScanResult result = scan();
    EXPECT_EQ(result.removedMissing, 0);
    EXPECT_EQ(result.removedNested, 0);
    StoreLock lock(store.mutex);
    ASSERT_TRUE(gameAt("nas/snes/Mario.sfc"));
    EXPECT_EQ(missingDrive(gameAt("nas/snes/Mario.sfc")->romPath), path("nas"));
    EXPECT_EQ(store.games.size(), 2u);
}

// The same with a real share: a file system mounted by hand at the game folder itself (~/nas),
// which leaves an empty folder behind when it is not mounted, as after a reboot. The share's files
// live on a small volume of the test's own (in a mount namespace of its own: the machine's mounts
// are never touched), bound at ~/nas as a share is mounted there.
TEST_F(HostileScan, GamesOnARealShareMountedAtTheGameFolderSurviveItsUnmounting) {
    const std::string nas = path("home/nas");
    ASSERT_TRUE(createDirectories(nas));
    test::SmallVolume server(dir.file("server"), 4 << 20);
    if (!server.mounted()) GTEST_SKIP() << "real mounts not tried: " << server.whyNot();
    platform::setMountInfoPathForTesting("");  // the table of the test's namespace
    const std::string share = dir.file("server");
    auto mountShare = [&] { return mount(share.c_str(), nas.c_str(), nullptr, MS_BIND, nullptr) == 0; };
    ASSERT_TRUE(mountShare());
    constexpr int kGames = 50;
    for (int n = 0; n < kGames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Game %02d.sfc", n);
        touch(std::string("home/nas/") + name);
    }
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "home/nas"});
    ASSERT_EQ(scan().added, kGames);
    std::vector<std::string> ids;
    {
        StoreLock lock(store.mutex);
        for (const Game& game : store.games) ids.push_back(game.id);
        Game renamed = *gameAt("home/nas/Game 07.sfc");
        renamed.title = "My Favourite";
        ASSERT_TRUE(store.upsertGame(renamed));
    }
    auto expectAllKept = [&](bool connected) {
        StoreLock lock(store.mutex);
        ASSERT_EQ(store.games.size(), static_cast<size_t>(kGames));
        for (size_t i = 0; i < ids.size(); ++i) {
            const Game* game = store.findGame(ids[i]);
            ASSERT_TRUE(game) << "game " << i << " was removed";
            EXPECT_EQ(missingDrive(game->romPath), connected ? std::string() : nas) << game->romPath;
        }
        EXPECT_EQ(gameAt("home/nas/Game 07.sfc")->title, "My Favourite");
    };

    // Unmounted at once, with nothing in between that would let a remembered mount table age.
    ASSERT_EQ(umount2(nas.c_str(), 0), 0);
    ASSERT_TRUE(std::filesystem::is_empty(nas));
    EXPECT_EQ(scan(), ScanResult{}) << "a scan of the share while it is not mounted changes nothing";
    expectAllKept(false);

    ASSERT_TRUE(mountShare());
    EXPECT_EQ(scan(), ScanResult{});
    expectAllKept(true);
    umount2(nas.c_str(), MNT_DETACH);
}

// The library on a drive that fills up: the scan changes nothing, and what it says names the full
// drive, not only that the library could not be saved.
TEST_F(HostileScan, AScanOnAFullDriveSaysTheDriveIsFull) {
    test::SmallVolume data(dir.file("data"), 2 << 20);
    if (!data.mounted()) GTEST_SKIP() << "real mounts not tried: " << data.whyNot();
    std::string error;
    ASSERT_TRUE(store.open(dir.file("data/GameLibrary.db"), error)) << error;
    test::seed(store, Emulator{.id = "E", .name = "Emu", .supportedFileTypesCSV = "sfc"});
    addFolder({.emulatorID = "E", .folderPath = "roms"});
    // Rows enough to need more pages than the drive has left.
    for (int n = 0; n < 400; ++n) touch("roms/" + std::string(180, 'g') + std::to_string(n) + ".sfc");
    ASSERT_TRUE(data.fill("filler"));
    try {
        scan();
        ADD_FAILURE() << "the scan was saved on a full drive";
    } catch (const std::runtime_error& e) {
        const std::string said = e.what();
        EXPECT_EQ(said.rfind("The library could not be saved, so the scan changed nothing: the drive that holds the "
                             "library file is full",
                             0),
                  0u)
            << said;
    }
    StoreLock lock(store.mutex);
    EXPECT_TRUE(store.games.empty());
    store.close();
}

}  // namespace
}  // namespace qn::scanner
