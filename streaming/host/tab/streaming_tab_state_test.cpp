#include "streaming/host/tab/streaming_tab_state.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(ActivityLog, NewestFirstAndAtMostTwoHundredLines) {
    std::deque<std::string> log;
    for (int i = 1; i <= 201; ++i) addActivityLine(log, "line " + std::to_string(i), 1700000000.0 + i);
    ASSERT_EQ(log.size(), kActivityLines);
    EXPECT_EQ(log.front(), "22:16:41  line 201");
    EXPECT_EQ(log.back(), "22:13:22  line 2") << "the 201st line dropped the oldest";
}

}  // namespace
}  // namespace qn
