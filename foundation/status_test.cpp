/*
 * Checks the rules of the status line queue: how many lines it keeps, which one gives way when it
 * is full, and how long a line counts as fresh. Most tests build their own detail::StatusQueue and
 * pass invented clock readings to pushStatusAt and recentStatusAt, so ages are exact and nothing
 * has to wait. The last test goes through pushStatus and recentStatus instead, which share one
 * queue for the whole process and read the real clock.
 */
#include "foundation/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ids.h"

namespace qn {
namespace {

// Leaves out time and weight, so one comparison covers which lines are shown and in what order.
std::vector<std::string> texts(const std::vector<StatusMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
}

TEST(StatusQueue, EmptyQueueShowsNothing) {
    detail::StatusQueue queue;
    EXPECT_TRUE(detail::recentStatusAt(queue, 1000).empty());
}

TEST(StatusQueue, KeepsTheSixNewestOldestFirst) {
    detail::StatusQueue queue;
    // The seventh push goes one over the limit and drops m1. At 1001 the oldest line is only 0.9 s
    // old, so it is the limit that removes it, not its age.
    for (int i = 1; i <= 7; ++i) detail::pushStatusAt(queue, 1000 + i * 0.1, "m" + std::to_string(i));
    const auto shown = detail::recentStatusAt(queue, 1001);
    EXPECT_EQ(texts(shown), (std::vector<std::string>{"m2", "m3", "m4", "m5", "m6", "m7"}));
    EXPECT_DOUBLE_EQ(shown.front().time, 1000.2);
}

TEST(StatusQueue, ShownYoungerThanEightSecondsButKeptAfterwards) {
    detail::StatusQueue queue;
    detail::pushStatusAt(queue, 1000, "Cover updated.");
    EXPECT_EQ(texts(detail::recentStatusAt(queue, 1000)), (std::vector<std::string>{"Cover updated."}));
    EXPECT_EQ(detail::recentStatusAt(queue, 1007.999).size(), 1u);
    EXPECT_TRUE(detail::recentStatusAt(queue, 1008.0).empty());  // exactly 8 s old: gone
    EXPECT_TRUE(detail::recentStatusAt(queue, 1100).empty());
    EXPECT_EQ(queue.messages.lock()->size(), 1u);  // age alone never removes a line

    // Both lines are now queued, but at 1101 the first is 101 s old and only the second is shown.
    detail::pushStatusAt(queue, 1100, "No new cover found.");
    EXPECT_EQ(texts(detail::recentStatusAt(queue, 1101)), (std::vector<std::string>{"No new cover found."}));
}

TEST(StatusQueue, ClockSetBackKeepsMessageFreshUntilItsAgeReachesTheLimit) {
    detail::StatusQueue queue;
    detail::pushStatusAt(queue, 5000, "Scan finished.");
    // The age is 4000 - 5000 = -1000, which is below 8, so a negative age counts as fresh.
    EXPECT_EQ(detail::recentStatusAt(queue, 4000).size(), 1u);  // clock went back an hour
    EXPECT_EQ(detail::recentStatusAt(queue, 5007.5).size(), 1u);
    EXPECT_TRUE(detail::recentStatusAt(queue, 5008).empty());
}

// A burst of news (a cover for each game) never pushes out a problem that is still to be shown.
TEST(StatusQueue, NewsMakesRoomAmongItselfBeforeAProblemGoes) {
    detail::StatusQueue queue;
    detail::pushStatusAt(queue, 1000, "Could not save the library: damaged", StatusWeight::Problem);
    // The sixth cover makes seven lines, and Cover 0 goes although the problem is older. Each
    // later cover removes the oldest one left.
    for (int i = 0; i < 10; ++i) detail::pushStatusAt(queue, 1000.1 + i * 0.01, "Cover " + std::to_string(i));
    EXPECT_EQ(texts(detail::recentStatusAt(queue, 1001)),
              (std::vector<std::string>{"Could not save the library: damaged", "Cover 5", "Cover 6", "Cover 7", "Cover 8",
                                        "Cover 9"}));
    // P0 to P4 each push out one of the five covers. From then on there is no news to remove, so
    // P5 drops the oldest problem and P6 drops P0.
    for (int i = 0; i < 7; ++i) detail::pushStatusAt(queue, 1002 + i * 0.01, "P" + std::to_string(i), StatusWeight::Problem);
    EXPECT_EQ(texts(detail::recentStatusAt(queue, 1003)),
              (std::vector<std::string>{"P1", "P2", "P3", "P4", "P5", "P6"}));
}

TEST(StatusQueue, ProcessQueueStampsWithTheWallClock) {
    // Other code in the process may have posted to the same queue, so the text is made unique and
    // only the newest line is checked.
    const std::string text = "status line " + newGuid();
    const double before = nowSeconds();
    pushStatus(text);
    const double after = nowSeconds();
    const auto shown = recentStatus();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, text);
    EXPECT_GE(shown.back().time, before);
    EXPECT_LE(shown.back().time, after);
}

}  // namespace
}  // namespace qn
