/*
 * Checks ids and time stamps by fixed properties and worked values. Ids are random, so their test
 * looks at shape and repeats; the clock reading is bracketed between two others. Formatting and
 * parsing run over exact tables, then are chained to show that a round trip keeps the whole
 * seconds.
 */
#include "foundation/ids.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>

namespace qn {
namespace {

bool isUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

TEST(NewGuid, ShapeVersionAndUniqueness) {
    std::set<std::string> seen;
    // Each id takes 16 bytes of a 4096-byte block, so 1000 ids cross three refills.
    for (int i = 0; i < 1000; ++i) {
        const std::string id = newGuid();
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t p = 0; p < id.size(); ++p) {
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                ASSERT_EQ(id[p], '-') << id;
            } else {
                ASSERT_TRUE(isUpperHexDigit(id[p])) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;  // random GUID
        // The top bits of byte 8 are forced to 10, so this digit runs from 1000 (8) to 1011 (B).
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(NowSeconds, FollowsTheWallClockWithFractions) {
    const double before =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double now = nowSeconds();
    const double after =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Near 1.7e9 neighbouring doubles lie about 2.4e-7 apart, so the two conversions may round
    // differently.
    EXPECT_GE(now, before - 1e-6);
    EXPECT_LE(now, after + 1e-6);
    EXPECT_GT(now, 1.6e9);  // after 2020
}

TEST(FormatIsoTime, TruncatesToWholeSecondsUtc) {
    struct Case {
        double seconds;
        std::string expected;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {59.999, "1970-01-01T00:00:59Z"},
        {1700000000.75, "2023-11-14T22:13:20Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {4102444799, "2099-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatIsoTime(c.seconds), c.expected) << c.seconds;
}

TEST(FormatIsoTime, UnrepresentableTimesGiveEmptyText) {
    EXPECT_EQ(formatIsoTime(NAN), "");
    EXPECT_EQ(formatIsoTime(INFINITY), "");
    // Finite, so the 1e15 limit is what stops it before the integer conversion.
    EXPECT_EQ(formatIsoTime(1e300), "");
}

TEST(ParseIsoTime, AcceptsDatesAndIgnoresWhatFollows) {
    struct Case {
        std::string text;
        double expected;
    };
    // Parsing stops at the first mismatch: a space instead of T leaves three numbers read and the
    // time at 0. Month 13 becomes tm_mon 12, which timegm carries into January 2024.
    const Case cases[] = {
        {"2023-11-14T22:13:20Z", 1700000000},
        {"2023-11-14", 1699920000},               // midnight UTC
        {"2023-11-14T22:13", 1699999980},         // seconds start at 0
        {"2023-11-14T22:13:20.987Z", 1700000000},  // fraction ignored
        {"2023-11-14T22:13:20+02:00", 1700000000},  // offset not applied
        {"2023-11-14 22:13:20", 1699920000},       // no "T": date only
        {"2023-13-01", 1704067200},                // month 13 is January of the next year
        {"1970-01-01T00:00:00Z", 0},
    };
    for (const auto& c : cases) {
        const auto parsed = parseIsoTime(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(ParseIsoTime, RejectsIncompleteDates) {
    // Each gives fewer than three numbers; "14.11.2023" stops after 14, where a dash must follow.
    for (const char* text : {"", "2023", "2023-11", "14.11.2023", "Tuesday", "T22:13:20"}) {
        EXPECT_FALSE(parseIsoTime(text).has_value()) << text;
    }
}

TEST(ParseIsoTime, InvertsFormatIsoTime) {
    // 2147483648 is one past the signed 32-bit maximum, so narrowing the seconds would show here.
    for (double seconds : {0.0, 1.0, 86399.0, 951782400.0, 1700000000.5, 2147483648.0, 4102444799.0}) {
        const auto parsed = parseIsoTime(formatIsoTime(seconds));
        ASSERT_TRUE(parsed.has_value()) << seconds;
        EXPECT_EQ(*parsed, std::trunc(seconds)) << seconds;
    }
}

}  // namespace
}  // namespace qn
