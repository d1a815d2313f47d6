/*
 * Writes a controller's state into a fixed 33-byte report and reads it back.
 */
#include "streaming/net/pad_report.h"

namespace qn::net {

void writePadReport(uint8_t seat, const PadReport& report, uint8_t (&out)[kPadReportSize]) {
    putU32(out, kPadReportTag);
    out[4] = seat;
    putU32(out + 5, report.buttons);
    // Wire order of the floats, which the reader's pointer list must repeat. They start at offsets
    // 9, 13, 17, 21, 25 and 29, so the last ends at byte 33.
    const float axes[6] = {report.lx, report.ly, report.rx, report.ry, report.lt, report.rt};
    for (int i = 0; i < 6; ++i) putF32(out + 9 + 4 * i, axes[i]);
}

std::optional<SeatedPadReport> readPadReport(const uint8_t* data, size_t size) {
    if (size < kPadReportSize || getU32(data) != kPadReportTag) return std::nullopt;
    SeatedPadReport read;
    read.seat = data[4];
    read.report.buttons = getU32(data + 5);
    float* axes[6] = {&read.report.lx, &read.report.ly, &read.report.rx,
                      &read.report.ry, &read.report.lt, &read.report.rt};
    for (int i = 0; i < 6; ++i) *axes[i] = getF32(data + 9 + 4 * i);
    return read;
}

}  // namespace qn::net
