// Where a game folder's volume is missing: mount points of the desktop's places, of fstab and of
// earlier scans, against a mount list and folders of the test's own.
#include "foundation/missing_drive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "platform/files.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

using qn::test::TempDir;
using qn::test::writeTestFile;

class MissingDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests read no fstab of the machine's, and remember nothing from earlier tests.
        platform::setFstabPathForTesting(dir_.file("no-fstab"));
        Settings::instance().remove("Library.RememberedMountPoints");
        forgetRememberedMountPoints();
    }
    void useMountInfo(const std::string& text) {
        writeTestFile(dir_.file("mountinfo"), text);
        platform::setMountInfoPathForTesting(dir_.file("mountinfo"));
    }
    void useFstab(const std::string& text) {
        writeTestFile(dir_.file("fstab"), text);
        platform::setFstabPathForTesting(dir_.file("fstab"));
    }
    // A mountinfo line for a mount point (its blanks written as mountinfo writes them).
    static std::string mountLine(int id, const std::string& point) {
        return std::to_string(id) + " 22 0:" + std::to_string(id) + " / " + replaceAll(point, " ", "\\040") +
               " rw shared:1 - nfs4 server:/export rw\n";
    }
    void TearDown() override {
        platform::setMountInfoPathForTesting("");
        platform::setFstabPathForTesting("");
        Settings::instance().remove("Library.RememberedMountPoints");
        forgetRememberedMountPoints();
    }
    TempDir dir_;
};

TEST_F(MissingDrive, NamesTheMountPointOfAnUnmountedVolume) {
    useMountInfo(
        "22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
        "90 22 8:17 / /media/tester/USB\\040Stick rw,nosuid shared:50 - vfat /dev/sdb1 rw\n"
        "91 22 8:33 / /run/media/tester/Games rw shared:51 - ext4 /dev/sdc1 rw\n"
        "92 22 0:50 / /mnt/nas rw shared:52 - nfs4 server:/export rw\n");
    struct Case {
        std::string path, missing;
    } cases[] = {
        {"/media/tester/USB Stick/roms/x.zip", ""},
        {"/media/tester/Other/roms/x.zip", "/media/tester/Other"},
        {"/media/tester/Other", "/media/tester/Other"},
        {"/media/tester//Other/./a/../b", "/media/tester/Other"},
        {"/run/media/tester/Games/a.iso", ""},
        {"/run/media/tester/Gone/a.iso", "/run/media/tester/Gone"},
        {"/mnt/nas/x", ""},
        {"/mnt/quarn-absent-volume/x", "/mnt/quarn-absent-volume"},
        {"/media/tester", ""},
        {"/mnt", ""},
        {"/home/tester/roms/x.zip", ""},
        {"roms/x", ""},
        {"media/tester/Other/x", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(missingDrive(c.path), c.missing) << c.path;
}

TEST_F(MissingDrive, UnreadableMountListNamesNothing) {
    platform::setMountInfoPathForTesting(dir_.file("no-such-mountinfo"));
    EXPECT_EQ(missingDrive("/media/tester/Other/x.zip"), "");
}

TEST_F(MissingDrive, PlainFolderWithFilesIsNotAMissingVolume) {
    char pattern[] = "/mnt/quarn-test-XXXXXX";
    if (!::mkdtemp(pattern)) GTEST_SKIP() << "cannot create a folder under /mnt";
    const std::string folder = pattern;
    useMountInfo("22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n");
    EXPECT_EQ(missingDrive(folder + "/game.iso"), folder);  // empty: a volume's mount point
    writeTestFile(folder + "/game.iso", "x");
    EXPECT_EQ(missingDrive(folder + "/game.iso"), "");
    removeTree(folder);
}

// Shares mounted outside the desktop's places: those /etc/fstab names, and those a scan saw its
// game folders on. Not mounted and empty, they are missing drives; mounted, or holding files, not.
TEST_F(MissingDrive, FstabMountPointsAndRememberedOnesCountToo) {
    const std::string nas = dir_.file("home/me/nas");
    const std::string share = dir_.file("home/me/My Share");
    const std::string plain = dir_.file("home/me/roms");
    ASSERT_TRUE(createDirectories(nas) && createDirectories(share) && createDirectories(plain));
    useFstab("# <file system> <mount point> <type>\n"
             "UUID=1234 / ext4 defaults 0 1\n"
             "server:/export " + nas + " nfs4 noauto,user 0 0\n"
             "/swapfile none swap sw 0 0\n");
    const std::string root = "22 1 254:1 / / rw shared:1 - ext4 /dev/vda1 rw\n";

    // The share is mounted: a scan remembers where.
    useMountInfo(root + mountLine(90, nas) + mountLine(91, share));
    EXPECT_EQ(missingDrive(nas + "/snes/x.sfc"), "");
    rememberMountPointsOf({share + "/psx", plain});
    EXPECT_EQ(missingDrive(share + "/psx/y.cue"), "");

    // Both are gone.
    useMountInfo(root);
    struct Case {
        std::string path, missing;
    } cases[] = {
        {nas + "/snes/x.sfc", nas},
        {nas, nas},
        {share + "/psx/y.cue", share},
        {plain + "/z.sfc", ""},
        {dir_.file("home/me/other/z.sfc"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(missingDrive(c.path), c.missing) << c.path;

    // The remembered point outlives a restart (it is in the settings) and a scan while it is gone.
    forgetRememberedMountPoints();
    rememberMountPointsOf({share + "/psx", plain});
    EXPECT_EQ(missingDrive(share + "/psx/y.cue"), share);
    // A place with files in it is a plain folder; a point no folder lies on is forgotten.
    writeTestFile(nas + "/local.txt", "x");
    EXPECT_EQ(missingDrive(nas + "/snes/x.sfc"), "");
    rememberMountPointsOf({plain});
    EXPECT_EQ(missingDrive(share + "/psx/y.cue"), "");
    EXPECT_FALSE(Settings::instance().has("Library.RememberedMountPoints"));
}

}  // namespace
}  // namespace qn
