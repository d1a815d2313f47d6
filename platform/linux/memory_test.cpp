/*
 * Checks that advice leaves a buffer's contents alone, whether given after the memory is filled or
 * before its first use, and that ranges too small to hold a large page are turned down.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qn::platform {
namespace {

// Advice never changes what the memory holds or takes, advised or not.
TEST(LargePages, AdvisedMemoryReadsAndWritesAsBefore) {
    std::vector<uint8_t> buffer(16u << 20, 7);
    adviseLargePages(buffer.data(), buffer.size());
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 7; }));

    std::vector<uint64_t> untouched;
    // Reserves 32 MiB without writing to them, so the advice comes before the elements are first
    // stored.
    untouched.reserve(4u << 20);
    adviseLargePages(untouched.data(), untouched.capacity() * sizeof(uint64_t));
    for (uint64_t i = 0; i < untouched.capacity(); ++i) untouched.push_back(i * 3);
    for (uint64_t i = 0; i < untouched.size(); i += 4097) ASSERT_EQ(untouched[i], i * 3);
}

TEST(LargePages, ARangeWithoutAWholeLargePageIsNotAdvised) {
    std::vector<uint8_t> small(64u << 10);
    // 64 KiB cannot hold a whole 2 MiB page, wherever the buffer starts.
    EXPECT_FALSE(adviseLargePages(small.data(), small.size()));
    EXPECT_FALSE(adviseLargePages(nullptr, 8u << 20));
    EXPECT_FALSE(adviseLargePages(small.data(), 0));
}

}  // namespace
}  // namespace qn::platform
