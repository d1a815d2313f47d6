/*
 * Checks the integer readers with one table of values and their expected results, then the member
 * lookup on a small object and on an array.
 */
#include "covers/json_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace qn::covers {
namespace {

using nlohmann::json;

TEST(JsonReaders, IntegersFromNumbersAndTextWithinThirtyTwoBitsOnly) {
    struct Case {
        json value;
        std::optional<int32_t> expected;
    };
    // The integers sit on both 32-bit limits and one step beyond. 4294967296 would wrap to 0 if it
    // were simply cast, and 2147483647.9 is in range only because the fraction goes first. The two
    // texts at the limits must survive although a clamped number looks the same.
    const Case cases[] = {
        {json(42), 42},
        {json(-7), -7},
        {json(2147483647), 2147483647},
        {json(-2147483648LL), std::numeric_limits<int32_t>::min()},
        {json(2147483648LL), std::nullopt},  // no wrap to a negative count
        {json(-2147483649LL), std::nullopt},
        {json(4294967296ULL), std::nullopt},
        {json(18446744073709551615ULL), std::nullopt},
        {json(3.9), 3},
        {json(-3.9), -3},
        {json(2147483647.9), 2147483647},
        {json(1e300), std::nullopt},  // converting would be undefined
        {json(std::nan("")), std::nullopt},
        {json(std::numeric_limits<double>::infinity()), std::nullopt},
        {json(" 20000 "), 20000},
        {json("-5"), -5},
        {json("2147483647"), 2147483647},
        {json("2147483648"), std::nullopt},
        {json("99999999999999999999"), std::nullopt},
        {json("-2147483648"), std::numeric_limits<int32_t>::min()},
        {json("12abc"), std::nullopt},
        {json(""), std::nullopt},
        {json(true), std::nullopt},
        {json(nullptr), std::nullopt},
        {json::array({1}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonInt(c.value), c.expected) << c.value.dump();
    }
}

TEST(JsonReaders, MembersOfTheWrongShapeReadAsMissing) {
    // "count" holds text and still reads as 5. "name" is present but no number, and gives the same
    // empty result as an absent member or a value that is no object.
    const json object = {{"count", "5"}, {"name", "Sonic"}, {"list", json::array()}};
    EXPECT_EQ(intMember(object, "count"), 5);
    EXPECT_EQ(intMember(object, "name"), std::nullopt);
    EXPECT_EQ(intMember(object, "absent"), std::nullopt);
    EXPECT_EQ(intMember(json::array({1, 2}), "count"), std::nullopt);
}

}  // namespace
}  // namespace qn::covers
