#include "streaming/net/wrapping_count.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qn::net {
namespace {

// Across the wrap, a frame sent just after 2^32 - 1 is past it; half the range away is where the
// order turns round.
TEST(WrappedDistance, OrdersAcrossTheWrap) {
    struct Case {
        uint32_t a;
        uint32_t b;
        int32_t distance;
    };
    const Case cases[] = {
            {5, 5, 0},
            {6, 5, 1},
            {5, 6, -1},
            {0, 0xFFFFFFFFu, 1},
            {0xFFFFFFFFu, 0, -1},
            {3, 0xFFFFFFF0u, 19},
            {0xFFFFFFF0u, 3, -19},
            {0x7FFFFFFFu, 0, INT32_MAX},
            {0x80000000u, 0, INT32_MIN},  // as far apart as can be told: taken as before
            {0, 0x80000001u, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " against " << c.b);
        EXPECT_EQ(wrappedDistance(c.a, c.b), c.distance);
        EXPECT_EQ(wrappedBefore(c.a, c.b), c.distance < 0);
    }
}

}  // namespace
}  // namespace qn::net
