#pragma once
// The poll thread's half of the gamepad service: button combinations that work in any program
// (volume, brightness, sleep, full screen, closing the program in front) and the keys that drive
// the desktop's file dialog while Quarn waits for it. Everything it does to the system goes
// through PollActions, so tests run it with a fake clock and a fake desktop.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/gamepad_pads.h"
#include "platform/foreground_window.h"

namespace qn::controller {

struct RepeatingCombo {
    bool held = false;
    double nextAt = 0.0;
};

struct PollState {
    uint16_t prevButtons = 0;
    uint8_t prevLeftTrigger = 0, prevRightTrigger = 0;
    bool anyPad = false;
    RepeatingCombo volumeDown, volumeUp, brightnessDown, brightnessUp;
    double sleepHoldStart = 0.0;
    bool sleepDone = false;
    double closeHoldStart = 0.0;
    bool closeActed = false;
    uint32_t pendingPid = 0;  // the program last asked to close
    double askedAt = 0.0;
    uint32_t foregroundPid = 0;
    RepeatingCombo dialogUp, dialogDown, dialogLeft, dialogRight;
};

// Key numbers of the chords sent (Windows virtual keys, as platform/key_input.h takes them).
enum VirtualKey : uint16_t {
    VkTab = 9, VkEnter = 13, VkShift = 16, VkControl = 17, VkAlt = 18, VkEscape = 27, VkSpace = 32,
    VkLeft = 37, VkUp = 38, VkRight = 39, VkDown = 40, VkL = 76, VkF6 = 117,
};

class PollActions {
public:
    virtual ~PollActions() = default;
    virtual double now() = 0;
    virtual PadSnapshot readPads(bool& anyPad) = 0;
    virtual void stepVolume(int direction) = 0;
    virtual void stepBrightness(int step) = 0;  // returns at once; a step while one runs is dropped
    virtual void suspend() = 0;                  // returns at once
    virtual std::optional<platform::ForegroundWindow> foreground() = 0;
    virtual uint32_t ownPid() = 0;
    // A file dialog program this process started and is waiting for.
    virtual bool isOwnDialogProgram(uint32_t pid) = 0;
    virtual std::string processName(uint32_t pid) = 0;
    virtual void sendKeyChord(const std::vector<uint16_t>& modifiers, uint16_t key) = 0;
    virtual void typeText(const std::string& text) = 0;
    virtual void pause(int milliseconds) = 0;
    virtual void askToClose(uint64_t window) = 0;
    virtual bool processRunning(uint32_t pid) = 0;
    virtual void terminate(uint32_t pid) = 0;
    virtual void restoreMainWindow() = 0;
    virtual void log(const std::string& line) = 0;
    virtual int fileDialogDepth() = 0;
    virtual char dialogAccelerator() = 0;
    virtual std::string homeFolder() = 0;
};

// True for programs that make up the desktop itself (its shell, panels, file manager): the close
// combination leaves them alone.
bool isDesktopShell(const std::string& processName);

// One pass of the poll loop, without its pause. Returns whether a pad answered (the loop then
// pauses 16 ms, else 250 ms).
bool pollIteration(PollState& state, PollActions& actions);

}  // namespace qn::controller
