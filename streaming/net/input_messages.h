#pragma once
// Mouse and key events a viewer sends to the host's input port (UDP 28768), little-endian. The
// controller report on the same port is QNG1 (pad_report.h).
// - QNI1, one mouse event, 13 bytes: tag, action (uint8: 0 move, 1 button down, 2 button up,
//   3 wheel, 4 fine wheel), button (uint8: 1 right, 2 middle, else left), dx and dy (int16, 32767
//   = one whole screen width or height), wheel steps (int16, positive away from the user), one
//   ignored byte.
// - QNK1, one key event, 8 bytes: tag, down (uint8, nonzero pressed), an ignored byte, the Windows
//   virtual-key code (uint8), an ignored byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "streaming/net/byte_order.h"

namespace qn::net {

constexpr uint32_t kMouseEventTag = tagValue("QNI1");
constexpr uint32_t kKeyEventTag = tagValue("QNK1");
constexpr size_t kMouseEventSize = 13;
constexpr size_t kKeyEventSize = 8;

enum MouseAction : uint8_t {
    kMouseMove = 0,
    kMouseButtonDown = 1,
    kMouseButtonUp = 2,
    kMouseWheel = 3,  // 120 wheel units per step
    kMouseFineWheel = 4,  // 12 units per step
};

enum MouseButton : uint8_t {
    kMouseLeft = 0,  // also any value but 1 and 2
    kMouseRight = 1,
    kMouseMiddle = 2,
};

struct MouseEvent {
    uint8_t action = kMouseMove;  // as sent: values above 4 mean nothing
    uint8_t button = kMouseLeft;
    int16_t dx = 0;
    int16_t dy = 0;
    int16_t wheel = 0;
    bool operator==(const MouseEvent&) const = default;
};

struct KeyEvent {
    bool down = false;
    uint8_t key = 0;  // Windows virtual-key code
    bool operator==(const KeyEvent&) const = default;
};

std::array<uint8_t, kMouseEventSize> makeMouseEvent(const MouseEvent& event);
std::array<uint8_t, kKeyEventSize> makeKeyEvent(const KeyEvent& event);
// Nothing for another tag or fewer than 13 (QNI1) or 8 (QNK1) bytes; later bytes are ignored.
std::optional<MouseEvent> readMouseEvent(const uint8_t* data, size_t size);
std::optional<KeyEvent> readKeyEvent(const uint8_t* data, size_t size);

}  // namespace qn::net
