#include "romm/download.h"

#include <gtest/gtest.h>

#include "foundation/status.h"

namespace qn::romm {
namespace {

TEST(RommDownload, SaysThatDownloadsAreNotAvailableAndRegistersNothing) {
    download("game-1", true);
    const auto lines = recentStatus();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "Downloading games from ROMM is not available yet.");
    EXPECT_FALSE(isDownloading("game-1"));
    EXPECT_EQ(downloadProgress("game-1"), -1.0);
}

}  // namespace
}  // namespace qn::romm
