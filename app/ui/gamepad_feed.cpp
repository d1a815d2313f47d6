/*
 * Turns one merged pad snapshot plus the remote players' keys into the 24 key events of a frame.
 * feedEvents first updates the combination state from the previous frame's, then writes the
 * events, withholding shoulders and triggers that took part in a combination. A remote key counts
 * like the pad's own button, so both can complete a combination together. The interface's lasting
 * state lives in feedState and belongs to the UI thread.
 */
#include "app/ui/gamepad_feed.h"

#include <algorithm>

#include "app/ui/gamepad_keys.h"
#include "foundation/contracts.h"

namespace qn::controller {
namespace {

bool keyDown(const FeedState& state, int imguiKey) {
    auto it = state.remoteKeys.find(imguiKey);
    return it != state.remoteKeys.end() && it->second;
}

float saturate(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

PadKeyEvent analog(float value) {
    return PadKeyEvent{value > 0.1f, value};
}

}  // namespace

FeedState& feedState() {
    QN_ASSERT(onUiThread(), "UI thread");
    static FeedState state;
    return state;
}

void setRemoteKey(int imguiKey, bool down) QN_REQUIRES(uiThread) {
    feedState().remoteKeys[imguiKey] = down;
}

bool remoteKeyDown(int imguiKey) QN_REQUIRES(uiThread) {
    return keyDown(feedState(), imguiKey);
}

PadKeyEvents feedEvents(const PadSnapshot& input, bool padCounts, FeedState& state) {
    // A blank pad reads as everything released, so combinations held on the pad end while remote
    // keys go on.
    const PadSnapshot pad = padCounts ? input : PadSnapshot{};
    auto remoteKeyDown = [&](int key) { return keyDown(state, key); };
    ComboState& c = state.combo;
    auto bit = [&](uint16_t mask, int key) { return (pad.buttons & mask) != 0 || remoteKeyDown(key); };
    const bool start = bit(kXboxStart, PadStart);
    const bool back = bit(kXboxBack, PadBack);
    const bool l1 = bit(kXboxLeftShoulder, PadL1);
    const bool r1 = bit(kXboxRightShoulder, PadR1);
    const bool l2 = pad.leftTrigger > kTriggerHeld || remoteKeyDown(PadL2);
    const bool r2 = pad.rightTrigger > kTriggerHeld || remoteKeyDown(PadR2);

    // Every right-hand side reads the state as the previous frame left it.
    const ComboState was = c;
    // Used stays set until the button itself is let go. L1 pressed, then View added, then View
    // released: L1 remains withheld, and a press after its release counts again. R1 and R2 are
    // also used up by Start, which has combinations with them.
    c.l1Used = l1 && (was.l1Used || back);
    c.r1Used = r1 && (was.r1Used || back || start);
    c.l2Used = l2 && (was.l2Used || back);
    c.r2Used = r2 && (was.r2Used || back || start);
    c.backInCombo = back && (was.backInCombo || l1 || r1 || l2 || r2 || start);
    c.startInCombo = start && (was.startInCombo || r1 || r2 || back);
    // Reads was.startInCombo, because c.startInCombo has just become false with the release. Start
    // held alone for three frames gives a tap in the fourth, and prevStart ends it one frame
    // later.
    c.startTapped = was.prevStart && !start && !was.startInCombo;
    c.backTapped = was.prevBack && !back && !was.backInCombo;
    c.prevStart = start;
    c.prevBack = back;

    PadKeyEvents events{};
    auto set = [&](int key, bool down) { events[static_cast<size_t>(key - kFirstPadKey)] = {down, down ? 1.0f : 0.0f}; };
    set(PadStart, start);
    set(PadBack, back);
    set(PadFaceDown, bit(kXboxA, PadFaceDown));
    set(PadFaceRight, bit(kXboxB, PadFaceRight));
    set(PadFaceLeft, bit(kXboxX, PadFaceLeft));
    set(PadFaceUp, bit(kXboxY, PadFaceUp));
    set(PadDpadUp, bit(kXboxDpadUp, PadDpadUp));
    set(PadDpadDown, bit(kXboxDpadDown, PadDpadDown));
    set(PadDpadLeft, bit(kXboxDpadLeft, PadDpadLeft));
    set(PadDpadRight, bit(kXboxDpadRight, PadDpadRight));
    set(PadL1, l1 && !c.l1Used);
    set(PadR1, r1 && !c.r1Used);
    set(PadL3, bit(kXboxLeftThumb, PadL3));
    set(PadR3, bit(kXboxRightThumb, PadR3));

    auto trigger = [&](int key, bool used, uint8_t value) {
        PadKeyEvent& e = events[static_cast<size_t>(key - kFirstPadKey)];
        if (used) {
            e = {false, 0.0f};
        } else if (remoteKeyDown(key)) {
            e = {true, 1.0f};
        } else {
            // Raw 30 maps to 0 and 255 to 1; analog needs more than 0.1, so the key goes down from
            // 53 (23 / 225 = 0.102). A combination already counts it from 31.
            e = analog(saturate((value - 30.0f) / 225.0f));
        }
    };
    trigger(PadL2, c.l2Used, pad.leftTrigger);
    trigger(PadR2, c.r2Used, pad.rightTrigger);

    // Sticks: rest is the dead zone, full the end of travel, on the side of the direction.
    auto stick = [&](int key, int16_t axis, bool negative) {
        PadKeyEvent& e = events[static_cast<size_t>(key - kFirstPadKey)];
        if (remoteKeyDown(key)) {
            e = {true, 1.0f};
            return;
        }
        const float rest = negative ? -platform::kXboxStickDeadZone : platform::kXboxStickDeadZone;
        const float full = negative ? -32768.0f : 32767.0f;
        // Travel towards the other side gives a negative quotient, clamped to 0: at -32768 the
        // left key gets 1 and the right key 0.
        e = analog(saturate((axis - rest) / (full - rest)));
    };
    stick(PadLStickLeft, pad.thumbLX, true);
    stick(PadLStickRight, pad.thumbLX, false);
    stick(PadLStickUp, pad.thumbLY, false);
    stick(PadLStickDown, pad.thumbLY, true);
    stick(PadRStickLeft, pad.thumbRX, true);
    stick(PadRStickRight, pad.thumbRX, false);
    stick(PadRStickUp, pad.thumbRY, false);
    stick(PadRStickDown, pad.thumbRY, true);
    return events;
}

}  // namespace qn::controller
