/*
 * Runs the checks against temporary folders and compares the whole report text, so an extra,
 * missing or reordered line fails too. Each test calls startReport() first, because the report is
 * shared and would otherwise still hold earlier lines.
 */
#include "selftest/own_checks.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/paths.h"
#include "selftest/report.h"
#include "testing/temp_dir.h"

namespace qn::selftest {
namespace {

std::string lines() { return report().text.substr(std::string(kReportHeader).size()); }

TEST(DataFolderCheck, PassesForAFolderItMakesAndFailsWhereNoneCanBe) {
    test::TempDir temp("quarn-selftest");
    const std::string missing = temp.file("a/b/Quarn");
    test::writeTestFile(temp.file("file"), "x");
    // The parent of this path is a regular file, so no user, not even the superuser, can make a
    // folder there.
    const std::string belowAFile = temp.file("file/Quarn");

    startReport();
    checkDataFolder(missing);
    checkDataFolder(belowAFile);
    EXPECT_TRUE(dirExists(missing));
    EXPECT_EQ(lines(), "PASS  data folder is writable\n"
                       "FAIL  data folder is writable   (" + belowAFile + ")\n");
}

// A folder that exists but takes no new files is no data folder. The superuser may write to any
// folder whatever its mode, so there the folder is made read-only by mounting it so, in a child of
// its own mount namespace.
TEST(DataFolderCheck, FailsForAnExistingFolderThatTakesNoFiles) {
    test::TempDir temp("quarn-selftest");
    const std::string folder = temp.file("readonly");
    ASSERT_TRUE(createDirectories(folder));
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const auto checkOnce = [&] {
        startReport();
        checkDataFolder(folder);
        return lines() == "FAIL  data folder is writable   (" + folder + ")\n";
    };
    // Mode 0555 already stops an ordinary user. If writing is still allowed, the mount is needed.
    if (access(folder.c_str(), W_OK) != 0) {
        EXPECT_TRUE(checkOnce()) << lines();
    } else {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The order matters: mounts are made private first so that nothing spreads to the
            // parent's namespace, then the folder is bound onto itself, since only a mount point
            // can be remounted read-only.
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                // 77 means the mount could not be set up, which the parent turns into a skip.
                // _exit leaves without running destructors, so the child does not delete the
                // parent's temporary folder.
                _exit(77);
            }
            _exit(checkOnce() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no way to make a read-only folder for the superuser here";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    chmod(folder.c_str(), 0755);
}

TEST(UnzipCheck, UnpacksTheBuiltInArchiveAndLeavesNothingBehind) {
    test::TempDir temp("quarn-selftest");
    startReport();
    checkUnzip(temp.path());
    // The parent folder does not exist, so the probe's folder cannot be made.
    checkUnzip(temp.file("missing"));
    EXPECT_EQ(lines(), "PASS  ROMM unzips are available\n"
                       "FAIL  ROMM unzips are available\n");
    EXPECT_TRUE(test::entriesBelow(temp.path()).empty());
}

}  // namespace
}  // namespace qn::selftest
