#include "platform/files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "testing/temp_dir.h"

namespace qn::platform {
namespace {

bool listed(const std::string& point) {
    const auto points = mountPoints();
    return points && std::find(points->begin(), points->end(), point) != points->end();
}

// The kept mount table follows every mount and unmount at once: a copy even a moment old would
// take a share unmounted a moment ago for mounted. Real mounts, in a mount namespace of the test's
// own.
TEST(MountTable, ShowsAMountAndItsUnmountingTheMomentTheyHappen) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "cannot make a mount namespace here (needs CAP_SYS_ADMIN): real mounts not tried";
    }
    setMountInfoPathForTesting("");  // the table of the new namespace
    test::TempDir dir("quarn-mounts");
    const std::string point = dir.file("share");
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    ASSERT_FALSE(listed(point));
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(mount("quarn-test-share", point.c_str(), "tmpfs", 0, "size=1m"), 0);
        EXPECT_TRUE(listed(point)) << "round " << round;
        ASSERT_EQ(umount2(point.c_str(), 0), 0);
        EXPECT_FALSE(listed(point)) << "round " << round;
    }
}

}  // namespace
}  // namespace qn::platform
