#pragma once
// Reading the game controllers: up to four pads, merged into one snapshot, with the pads that are
// missing skipped for two seconds at a time.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/pads.h"

namespace qn::controller {

// Button bits as on an Xbox pad: those of the virtual pads' reports.
using enum platform::XboxButton;

constexpr int kTriggerHeld = 30;  // a trigger counts as held above this (0-255)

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
