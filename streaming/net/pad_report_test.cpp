/*
 * Compares a written report with its expected bytes, reads it back, and checks how length and tag
 * decide what counts as a report.
 */
#include "streaming/net/pad_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qn::net {
namespace {

TEST(PadReport, ThirtyThreeLittleEndianBytes) {
    PadReport report;
    // 0x0001 | 0x2000 is 0x2001, sent as 01 20 00 00.
    report.buttons = kPadA | kPadDpadRight;
    // As a float32, 1 is 0x3F800000, and -1 differs only in the sign bit, which turns the last
    // byte sent from 3F into BF.
    report.lx = 1.0f;
    report.ly = -1.0f;
    report.rt = 0.5f;
    uint8_t out[kPadReportSize];
    writePadReport(3, report, out);
    const std::vector<uint8_t> expected = {
        'Q', 'N', 'G', '1', 3,  0x01, 0x20, 0, 0,   // tag, seat, buttons
        0, 0, 0x80, 0x3F,  0, 0, 0x80, 0xBF,        // lx 1, ly -1
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,       // rx, ry, lt
        0, 0, 0, 0x3F,                              // rt 0.5
    };
    EXPECT_EQ(std::vector<uint8_t>(out, out + kPadReportSize), expected);

    const auto read = readPadReport(out, sizeof out);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->seat, 3);
    EXPECT_EQ(read->report, report);
}

TEST(PadReport, ShortOrForeignDatagramsAreNotReports) {
    uint8_t report[kPadReportSize];
    writePadReport(2, PadReport{}, report);
    uint8_t longer[40] = {};
    std::copy(report, report + kPadReportSize, longer);
    longer[39] = 0xFF;
    EXPECT_TRUE(readPadReport(longer, sizeof longer));  // read from its first 33 bytes
    EXPECT_FALSE(readPadReport(longer, 32));
    // The tag now reads "QNG2"; the length is still sufficient, so the tag alone causes the
    // refusal.
    longer[3] = '2';
    EXPECT_FALSE(readPadReport(longer, sizeof longer));
}

}  // namespace
}  // namespace qn::net
