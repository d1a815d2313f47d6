#include "app/ui/gamepad_poll.h"

#include <algorithm>
#include <cctype>

namespace qn::controller {
namespace {

constexpr int kDialogStick = 15698;

// Acts on the first pass that sees the combination, again after the first delay, then every
// interval while it stays held.
template <typename Act>
void repeatWhileHeld(RepeatingCombo& combo, bool held, double now, double firstDelay, double interval, Act act) {
    if (!held) {
        combo.held = false;
        return;
    }
    if (!combo.held) {
        combo.held = true;
        act();
        combo.nextAt = now + firstDelay;
    } else if (now >= combo.nextAt) {
        act();
        combo.nextAt = now + interval;
    }
}

enum class Front { Own, Desktop, Foreign };

void closeRequest(PollState& s, PollActions& a, const platform::ForegroundWindow& window, double now) {
    const std::string name = a.processName(s.foregroundPid);
    if (s.pendingPid == s.foregroundPid && now - s.askedAt < 60.0 && a.processRunning(s.pendingPid)) {
        a.log("controller: force quitting " + name);
        a.terminate(s.foregroundPid);
        a.restoreMainWindow();
        s.closeActed = true;
        s.pendingPid = 0;
        return;
    }
    a.log("controller: asking " + name + " to quit");
    a.askToClose(window.id);
    s.closeActed = true;
    s.askedAt = now;
    s.pendingPid = s.foregroundPid;
}

}  // namespace

bool isDesktopShell(const std::string& processName) {
    static const char* const shells[] = {"gnome-shell", "plasmashell", "kwin_x11", "xfdesktop", "xfce4-panel",
                                         "nautilus",    "dolphin",     "thunar",   "nemo",      "caja",
                                         "pcmanfm",     "pcmanfm-qt",  "lxpanel",  "mate-panel", "budgie-panel"};
    return std::find(std::begin(shells), std::end(shells), processName) != std::end(shells);
}

bool pollIteration(PollState& s, PollActions& a) {
    bool anyPad = false;
    const PadSnapshot pad = a.readPads(anyPad);
    s.anyPad = anyPad;
    const double now = a.now();
    const uint16_t b = pad.buttons;
    auto held = [&](uint16_t mask) { return (b & mask) != 0; };
    auto fresh = [&](uint16_t mask) { return (b & mask) != 0 && (s.prevButtons & mask) == 0; };
    const bool start = held(Start), back = held(Back), lb = held(LeftShoulder), rb = held(RightShoulder);
    const bool lt = pad.leftTrigger > kTriggerHeld, rt = pad.rightTrigger > kTriggerHeld;

    // Anywhere, including games.
    repeatWhileHeld(s.volumeDown, back && lb, now, 0.4, 0.12, [&] { a.stepVolume(-1); });
    repeatWhileHeld(s.volumeUp, back && rb, now, 0.4, 0.12, [&] { a.stepVolume(+1); });
    repeatWhileHeld(s.brightnessDown, back && lt, now, 0.5, 0.35, [&] { a.stepBrightness(-1); });
    const bool inSleepHold = !(back && rt) && start && rt;
    if (back && rt) {
        repeatWhileHeld(s.brightnessUp, true, now, 0.5, 0.35, [&] { a.stepBrightness(+1); });
    } else {
        s.brightnessUp.held = false;
        if (inSleepHold) {
            if (s.sleepHoldStart == 0.0) s.sleepHoldStart = now;
            if (!s.sleepDone && now - s.sleepHoldStart >= 5.0) {
                a.log("controller: Start + R2 held 5 s, sleeping");
                a.suspend();
                s.sleepDone = true;
            }
        }
    }

    const std::optional<platform::ForegroundWindow> window = a.foreground();
    if (!inSleepHold) {
        s.sleepHoldStart = 0.0;
        s.sleepDone = false;
    }

    // In a game or any other program.
    Front front = Front::Own;
    s.foregroundPid = window ? window->pid : 0;
    if (window && window->pid != 0 && window->pid != a.ownPid()) {
        front = window->desktop || isDesktopShell(a.processName(window->pid)) ? Front::Desktop : Front::Foreign;
    }
    if (!(start && back)) {
        s.closeHoldStart = 0.0;
        s.closeActed = false;
    }
    if (front == Front::Foreign && start) {
        if (fresh(RightShoulder)) a.sendKeyChord({VkAlt}, VkEnter);
        if (back) {
            if (s.closeHoldStart == 0.0) s.closeHoldStart = now;
            if (!s.closeActed && now - s.closeHoldStart >= 5.0) closeRequest(s, a, *window, now);
        }
    }
    if (s.pendingPid != 0) {
        if (!a.processRunning(s.pendingPid)) {
            a.restoreMainWindow();
            s.pendingPid = 0;
        } else if (s.pendingPid == s.foregroundPid && now - s.askedAt < 60.0 && window && window->dialog && !start &&
                   !back) {
            // The program may ask "Are you sure?": its dialog takes the D-pad, A, B and Y.
            if (fresh(DpadLeft) || fresh(DpadUp)) {
                a.sendKeyChord({VkShift}, VkTab);
            } else if (fresh(DpadRight) || fresh(DpadDown)) {
                a.sendKeyChord({}, VkTab);
            }
            if (fresh(ButtonA)) a.sendKeyChord({}, VkSpace);
            if (fresh(ButtonB) || fresh(ButtonY)) a.sendKeyChord({}, VkEscape);
        }
    }

    // The desktop's file dialog that Quarn is waiting for.
    const bool dialogKeys = a.fileDialogDepth() > 0 && !back && [&] {
        const std::optional<platform::ForegroundWindow> again = a.foreground();
        return again && a.isOwnDialogProgram(again->pid);
    }();
    RepeatingCombo* directions[] = {&s.dialogUp, &s.dialogDown, &s.dialogLeft, &s.dialogRight};
    if (!dialogKeys) {
        for (RepeatingCombo* d : directions) d->held = false;
    } else {
        const bool heldDirection[] = {held(DpadUp) || pad.thumbLY > kDialogStick, held(DpadDown) || pad.thumbLY < -kDialogStick,
                                      held(DpadLeft) || pad.thumbLX < -kDialogStick,
                                      held(DpadRight) || pad.thumbLX > kDialogStick};
        const uint16_t keys[] = {VkUp, VkDown, VkLeft, VkRight};
        for (int i = 0; i < 4; ++i) {
            repeatWhileHeld(*directions[i], heldDirection[i], now, 0.4, 0.12, [&] { a.sendKeyChord({}, keys[i]); });
        }
        if (fresh(ButtonA)) a.sendKeyChord({}, VkEnter);
        if (fresh(ButtonB)) a.sendKeyChord({}, VkEscape);
        if (fresh(ButtonY)) a.sendKeyChord({VkAlt}, VkUp);
        if (fresh(Start)) {
            a.sendKeyChord({VkAlt}, static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(a.dialogAccelerator()))));
        }
        if (fresh(LeftShoulder)) a.sendKeyChord({VkAlt}, VkLeft);
        if (fresh(RightShoulder)) a.sendKeyChord({VkAlt}, VkRight);
        if (lt && s.prevLeftTrigger <= kTriggerHeld) a.sendKeyChord({VkShift}, VkF6);
        if (rt && s.prevRightTrigger <= kTriggerHeld) a.sendKeyChord({}, VkF6);
        if (fresh(LeftThumb)) {
            // The location line of the desktop's dialogs, then the user's home folder.
            a.sendKeyChord({VkControl}, VkL);
            a.pause(80);
            a.typeText(a.homeFolder() + "/");
            a.sendKeyChord({}, VkEnter);
        }
    }

    s.prevButtons = b;
    s.prevLeftTrigger = pad.leftTrigger;
    s.prevRightTrigger = pad.rightTrigger;
    return anyPad;
}

}  // namespace qn::controller
