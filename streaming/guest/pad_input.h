#pragma once
// What the player presses, as one pad report: the first game controller that can be read, else the
// keyboard keys of the guest's window (WASD for the left stick, arrows for the D-pad, Space A,
// C B, F X, R Y, Q and E the shoulders, Shift and Ctrl the triggers, Enter Start, Backspace Back).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "streaming/guest/guest_app.h"

struct _SDL_GameController;

namespace qn::guest {

// One controller's state: sticks with a dead zone of 7849 (up positive), triggers 0..1.
PadReport readPad(_SDL_GameController* controller);

// The keyboard pad from the keys the window last published; all zero without a focused window.
PadReport readKeyboard(const GuestApp& app);

// For the window's thread: KeyboardKey bits of the keys down in SDL's keyboard state array
// (SDL_GetKeyboardState), so it can publish them.
uint32_t keyboardKeysFromScancodes(const uint8_t* state, int count);

// The game controllers one input thread reads. They are opened when first seen and closed when
// unplugged or when this object goes; only one thread may use an object.
class ControllerInput {
public:
    ControllerInput() = default;
    ~ControllerInput();
    ControllerInput(const ControllerInput&) = delete;
    ControllerInput& operator=(const ControllerInput&) = delete;

    // The report of the first connected game controller in device order that can be read; nothing
    // when there is none or the program has not started SDL's game controller support.
    std::optional<PadReport> read();

private:
    std::vector<std::pair<int32_t, _SDL_GameController*>> opened_;  // by joystick instance id
};

// The source choice of every poll: a controller when one can be read, else the keyboard.
PadReport readInput(ControllerInput& controllers, const GuestApp& app);

}  // namespace qn::guest
