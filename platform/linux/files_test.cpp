#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "testing/small_volume.h"
#include "testing/temp_dir.h"

namespace qn::platform {
namespace {

bool listed(const std::string& point) {
    const auto points = mountPoints();
    return points && std::find(points->begin(), points->end(), point) != points->end();
}

// The kept mount table follows every mount and unmount at once: a copy even a moment old would
// take a share unmounted a moment ago for mounted. Real mounts, in a mount namespace of the
// test's own: a small volume, bound again and again at another folder.
TEST(MountTable, ShowsAMountAndItsUnmountingTheMomentTheyHappen) {
    test::TempDir dir("quarn-mounts");
    const std::string point = dir.file("share");
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);
    {
        test::SmallVolume volume(dir.file("volume"), 1 << 20);
        if (!volume.mounted()) GTEST_SKIP() << "real mounts not tried: " << volume.whyNot();
        setMountInfoPathForTesting("");  // the table of the test's namespace
        EXPECT_TRUE(listed(dir.file("volume")));
        EXPECT_FALSE(listed(point));
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(mount(dir.file("volume").c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0);
            EXPECT_TRUE(listed(point)) << "round " << round;
            ASSERT_EQ(umount2(point.c_str(), 0), 0);
            EXPECT_FALSE(listed(point)) << "round " << round;
        }
    }
    setMountInfoPathForTesting("");  // the process's own table again
}

}  // namespace
}  // namespace qn::platform
