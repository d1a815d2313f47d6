#pragma once
// The controller report QNG1: the state of one game controller, 33 bytes, sent by a viewer to the
// host's input port (UDP 28768) or inside a relay frame of kind 4. Layout, little-endian:
// tag "QNG1", seat (uint8), buttons (uint32), then six float32: left stick X and Y, right stick X
// and Y (-1..1, up positive), left and right trigger (0..1).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "streaming/net/byte_order.h"

namespace qn::net {

constexpr uint32_t kPadReportTag = tagValue("QNG1");
constexpr size_t kPadReportSize = 33;

// Button bits of the report.
enum PadButton : uint32_t {
    kPadA = 0x0001,
    kPadB = 0x0002,
    kPadX = 0x0004,
    kPadY = 0x0008,
    kPadLeftShoulder = 0x0010,
    kPadRightShoulder = 0x0020,
    kPadLeftStick = 0x0040,
    kPadRightStick = 0x0080,
    kPadStart = 0x0100,
    kPadBack = 0x0200,
    kPadDpadUp = 0x0400,
    kPadDpadDown = 0x0800,
    kPadDpadLeft = 0x1000,
    kPadDpadRight = 0x2000,
    kPadGuide = 0x4000,
};

// One controller's state; all zero when nothing is pressed.
struct PadReport {
    uint32_t buttons = 0;
    float lx = 0, ly = 0;  // left stick, right and up positive
    float rx = 0, ry = 0;  // right stick
    float lt = 0, rt = 0;  // triggers
    bool operator==(const PadReport&) const = default;  // exact, field by field
};

struct SeatedPadReport {
    uint8_t seat = 0;
    PadReport report;
};

void writePadReport(uint8_t seat, const PadReport& report, uint8_t (&out)[kPadReportSize]);

// Nothing for fewer than 33 bytes or another tag; bytes after the 33rd are ignored.
std::optional<SeatedPadReport> readPadReport(const uint8_t* data, size_t size);

}  // namespace qn::net
