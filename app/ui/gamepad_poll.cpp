/*
 * Decides, once per pass, what the pads ask of the desktop. pollIteration takes a snapshot and
 * runs three steps in order: system-wide combinations, shortcuts for the program in front, then
 * keys for an open file dialog. What must last between passes, such as hold times, the program
 * asked to close and the previous buttons, lives in PollState, and the effects on the desktop go
 * through PollActions.
 */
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
        // Counted from now, so a late pass leads to one action, not a burst to catch up. Volume
        // held from 10.0 s acts at 10.0, at 10.4 and then at least 0.12 s apart, each on the first
        // pass that reaches the time.
        combo.nextAt = now + interval;
    }
}

enum class Front { Own, Desktop, Foreign };

void closeRequest(PollState& s, PollActions& a, const platform::ForegroundWindow& window, double now) {
    const std::string name = a.processName(s.foregroundPid);
    // The first hold asks, a second within 60 s kills. Start + View from 100.0 asks at 105.0; held
    // again from 110.0, it kills at 115.0. For another program, or after 60 s, it asks afresh.
    if (s.pendingPid == s.foregroundPid && now - s.askedAt < 60.0 && a.processRunning(s.pendingPid)) {
        a.log("controller: force quitting " + name);
        a.terminate(s.foregroundPid);
        a.restoreMainWindow();
        s.closeActed = true;
        // Cleared so that programInFront does not restore the main window a second time once the
        // process is gone.
        s.pendingPid = 0;
        return;
    }
    a.log("controller: asking " + name + " to quit");
    a.askToClose(window.id);
    s.closeActed = true;
    s.askedAt = now;
    s.pendingPid = s.foregroundPid;
}

// What one pass read from the pads, and the buttons of the pass before.
struct Pass {
    PadSnapshot pad;
    double now = 0.0;
    uint16_t previous = 0;

    bool held(uint16_t mask) const { return (pad.buttons & mask) != 0; }
    // True on the pass where the button goes down, so a held button sends its key once.
    bool fresh(uint16_t mask) const { return held(mask) && (previous & mask) == 0; }
    bool leftTrigger() const { return pad.leftTrigger > kTriggerHeld; }
    bool rightTrigger() const { return pad.rightTrigger > kTriggerHeld; }
};

// Volume, brightness and sleep, which work anywhere, games included. True while Start + R2 is
// held for sleep.
bool systemCombos(PollState& s, PollActions& a, const Pass& p) {
    const bool start = p.held(kXboxStart), back = p.held(kXboxBack);
    const bool lb = p.held(kXboxLeftShoulder), rb = p.held(kXboxRightShoulder);
    const bool lt = p.leftTrigger(), rt = p.rightTrigger();
    repeatWhileHeld(s.volumeDown, back && lb, p.now, 0.4, 0.12, [&] { a.stepVolume(-1); });
    repeatWhileHeld(s.volumeUp, back && rb, p.now, 0.4, 0.12, [&] { a.stepVolume(+1); });
    repeatWhileHeld(s.brightnessDown, back && lt, p.now, 0.5, 0.35, [&] { a.stepBrightness(-1); });
    // View + R2 takes priority: with Start held as well it is brightness, not sleep.
    const bool inSleepHold = !(back && rt) && start && rt;
    if (back && rt) {
        repeatWhileHeld(s.brightnessUp, true, p.now, 0.5, 0.35, [&] { a.stepBrightness(+1); });
    } else {
        s.brightnessUp.held = false;
        if (inSleepHold) {
            // 0.0 stands for no hold yet; pollIteration puts it back, and clears sleepDone, once
            // the combination ends, so one hold suspends once.
            if (s.sleepHoldStart == 0.0) s.sleepHoldStart = p.now;
            if (!s.sleepDone && p.now - s.sleepHoldStart >= 5.0) {
                a.log("controller: Start + R2 held 5 s, sleeping");
                a.suspend();
                s.sleepDone = true;
            }
        }
    }
    return inSleepHold;
}

// Full screen and closing for the program in front, and the keys for the "Are you sure?" dialog
// of a program asked to close.
void programInFront(PollState& s, PollActions& a, const Pass& p,
                    const std::optional<platform::ForegroundWindow>& window) {
    const bool start = p.held(kXboxStart), back = p.held(kXboxBack);
    Front front = Front::Own;
    s.foregroundPid = window ? window->pid : 0;
    if (window && window->pid != 0 && window->pid != a.ownPid()) {
        front = window->desktop || isDesktopShell(a.processName(window->pid)) ? Front::Desktop : Front::Foreign;
    }
    // Letting go of either button ends the hold. closeActed lasts until then, so keeping both down
    // does not go from asking to killing.
    if (!(start && back)) {
        s.closeHoldStart = 0.0;
        s.closeActed = false;
    }
    if (front == Front::Foreign && start) {
        if (p.fresh(kXboxRightShoulder)) a.sendKeyChord({VkAlt}, VkEnter);
        if (back) {
            if (s.closeHoldStart == 0.0) s.closeHoldStart = p.now;
            if (!s.closeActed && p.now - s.closeHoldStart >= 5.0) closeRequest(s, a, *window, p.now);
        }
    }
    if (s.pendingPid == 0) return;
    // Checked with no time limit and whatever is in front, so the main window returns when the
    // program finally exits.
    if (!a.processRunning(s.pendingPid)) {
        a.restoreMainWindow();
        s.pendingPid = 0;
    } else if (s.pendingPid == s.foregroundPid && p.now - s.askedAt < 60.0 && window && window->dialog && !start &&
               !back) {
        // The program may ask "Are you sure?": its dialog takes the D-pad, A, B and Y.
        if (p.fresh(kXboxDpadLeft) || p.fresh(kXboxDpadUp)) {
            a.sendKeyChord({VkShift}, VkTab);
        } else if (p.fresh(kXboxDpadRight) || p.fresh(kXboxDpadDown)) {
            a.sendKeyChord({}, VkTab);
        }
        if (p.fresh(kXboxA)) a.sendKeyChord({}, VkSpace);
        if (p.fresh(kXboxB) || p.fresh(kXboxY)) a.sendKeyChord({}, VkEscape);
    }
}

// The keys for the desktop's file dialog that Quarn is waiting for.
void fileDialogKeys(PollState& s, PollActions& a, const Pass& p) {
    // The window is looked up when a dialog is open and View is up; View combinations keep working
    // over a dialog without sending it keys.
    const bool dialogKeys = a.fileDialogDepth() > 0 && !p.held(kXboxBack) && [&] {
        const std::optional<platform::ForegroundWindow> again = a.foreground();
        return again && a.isOwnDialogProgram(again->pid);
    }();
    RepeatingCombo* directions[] = {&s.dialogUp, &s.dialogDown, &s.dialogLeft, &s.dialogRight};
    if (!dialogKeys) {
        for (RepeatingCombo* d : directions) d->held = false;
        return;
    }
    const PadSnapshot& pad = p.pad;
    const bool heldDirection[] = {
        p.held(kXboxDpadUp) || pad.thumbLY > kDialogStick, p.held(kXboxDpadDown) || pad.thumbLY < -kDialogStick,
        p.held(kXboxDpadLeft) || pad.thumbLX < -kDialogStick, p.held(kXboxDpadRight) || pad.thumbLX > kDialogStick};
    // Same order as directions and heldDirection: the loop pairs the three by index.
    const uint16_t arrowKeys[] = {VkUp, VkDown, VkLeft, VkRight};
    for (int i = 0; i < 4; ++i) {
        repeatWhileHeld(*directions[i], heldDirection[i], p.now, 0.4, 0.12, [&] { a.sendKeyChord({}, arrowKeys[i]); });
    }
    if (p.fresh(kXboxA)) a.sendKeyChord({}, VkEnter);
    if (p.fresh(kXboxB)) a.sendKeyChord({}, VkEscape);
    if (p.fresh(kXboxY)) a.sendKeyChord({VkAlt}, VkUp);
    if (p.fresh(kXboxStart)) {
        a.sendKeyChord({VkAlt}, static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(a.dialogAccelerator()))));
    }
    if (p.fresh(kXboxLeftShoulder)) a.sendKeyChord({VkAlt}, VkLeft);
    if (p.fresh(kXboxRightShoulder)) a.sendKeyChord({VkAlt}, VkRight);
    // Triggers are not in the button bits, so the press is found from the previous value: 20 then
    // 40 sends the key, 40 then 50 does not.
    if (p.leftTrigger() && s.prevLeftTrigger <= kTriggerHeld) a.sendKeyChord({VkShift}, VkF6);
    if (p.rightTrigger() && s.prevRightTrigger <= kTriggerHeld) a.sendKeyChord({}, VkF6);
    if (p.fresh(kXboxLeftThumb)) {
        // The location line of the desktop's dialogs, then the user's home folder.
        a.sendKeyChord({VkControl}, VkL);
        // Holds up the whole pass, so this thread reads no pads for 80 ms. With HOME unset, the
        // text typed next is just a slash.
        a.pause(80);
        a.typeText(a.homeFolder() + "/");
        a.sendKeyChord({}, VkEnter);
    }
}

}  // namespace

bool isDesktopShell(const std::string& processName) {
    static const char* const shells[] = {"gnome-shell", "plasmashell", "kwin_x11", "xfdesktop", "xfce4-panel",
                                         "nautilus",    "dolphin",     "thunar",   "nemo",      "caja",
                                         "pcmanfm",     "pcmanfm-qt",  "lxpanel",  "mate-panel", "budgie-panel"};
    // Exact, case-sensitive match: a name written differently counts as a foreign program, which
    // Start + View can close.
    return std::find(std::begin(shells), std::end(shells), processName) != std::end(shells);
}

bool pollIteration(PollState& s, PollActions& a) {
    bool anyPad = false;
    Pass pass;
    pass.pad = a.readPads(anyPad);
    s.anyPad = anyPad;
    pass.now = a.now();
    pass.previous = s.prevButtons;

    const bool inSleepHold = systemCombos(s, a, pass);
    const std::optional<platform::ForegroundWindow> window = a.foreground();
    if (!inSleepHold) {
        s.sleepHoldStart = 0.0;
        s.sleepDone = false;
    }
    programInFront(s, a, pass, window);
    fileDialogKeys(s, a, pass);

    // Saved after all three steps, since the trigger checks in fileDialogKeys compare with the
    // pass before; saved earlier, their presses would never show.
    s.prevButtons = pass.pad.buttons;
    s.prevLeftTrigger = pass.pad.leftTrigger;
    s.prevRightTrigger = pass.pad.rightTrigger;
    return anyPad;
}

}  // namespace qn::controller
