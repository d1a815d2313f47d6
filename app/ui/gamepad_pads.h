#pragma once
// Reading the game controllers: up to four pads, merged into one snapshot, with the pads that are
// missing skipped for two seconds at a time.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace qn::controller {

// Button bits as on an Xbox pad.
enum PadButton : uint16_t {
    DpadUp = 0x0001,
    DpadDown = 0x0002,
    DpadLeft = 0x0004,
    DpadRight = 0x0008,
    Start = 0x0010,
    Back = 0x0020,
    LeftThumb = 0x0040,
    RightThumb = 0x0080,
    LeftShoulder = 0x0100,
    RightShoulder = 0x0200,
    ButtonA = 0x1000,
    ButtonB = 0x2000,
    ButtonX = 0x4000,
    ButtonY = 0x8000,
};

constexpr int kTriggerHeld = 30;        // a trigger counts as held above this (0-255)
constexpr int kStickDeadZone = 7849;    // navigation ignores smaller stick deflections

struct PadSnapshot {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;  // up is positive
};

struct PadPresence {
    bool present = true;
    double retryAt = 0.0;
};
using PadPresenceSet = std::array<PadPresence, 4>;

// One pad by user index 0-3; none when no pad answers at that index.
using PadReader = std::function<std::optional<PadSnapshot>(int index)>;

// Reads the pads that are present or due for a retry and merges them: buttons or-ed, triggers at
// their maximum, each stick axis from the pad that deflects it most (a tie keeps the lower index;
// the poll thread keeps only the left stick). anyPad tells whether a pad answered.
PadSnapshot readPads(const PadReader& read, PadPresenceSet& presence, double now, bool rightStick, bool& anyPad);

// The game controllers SDL knows, as pads by user index. Safe from any thread.
std::optional<PadSnapshot> readSdlPad(int index);

}  // namespace qn::controller
