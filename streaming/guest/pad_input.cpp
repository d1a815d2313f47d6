/*
 * Turns SDL controller state or published key bits into a pad report with sticks in -1..1 and
 * triggers in 0..1. A poll enters at readInput, which asks ControllerInput first and falls back to
 * the keyboard only when that yields nothing. Keys take two steps: the window's thread maps
 * scancodes to bits for publishing, and the polling side later loads that one word from GuestApp.
 * Controllers stay open between polls, and SDL's joystick lock is held while they are updated,
 * opened, read and closed.
 */
#include "streaming/guest/pad_input.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/pads.h"

namespace qn::guest {
namespace {

constexpr int kDeadZone = platform::kXboxStickDeadZone;

// XInput's stick reading: nothing inside the dead zone, then linear up to full deflection.
float stickValue(int value) {
    // Sign and magnitude are split so both directions scale alike: 20308 gives (20308 - 7849) /
    // (32767 - 7849) = 0.5, and -20308 gives -0.5. The magnitude of -32768 is 32768, which would
    // come out just above 1 without the cap.
    const int magnitude = std::abs(value);
    if (magnitude < kDeadZone) return 0.0f;
    const float scaled =
        std::min(1.0f, static_cast<float>(magnitude - kDeadZone) / static_cast<float>(32767 - kDeadZone));
    return value < 0 ? -scaled : scaled;
}

float triggerValue(int value) {
    return std::clamp(static_cast<float>(value) / 32767.0f, 0.0f, 1.0f);
}

}  // namespace

PadReport readPad(_SDL_GameController* controller) {
    static const std::pair<SDL_GameControllerButton, uint32_t> kButtons[] = {
        {SDL_CONTROLLER_BUTTON_A, net::kPadA},
        {SDL_CONTROLLER_BUTTON_B, net::kPadB},
        {SDL_CONTROLLER_BUTTON_X, net::kPadX},
        {SDL_CONTROLLER_BUTTON_Y, net::kPadY},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, net::kPadLeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, net::kPadRightShoulder},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, net::kPadLeftStick},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, net::kPadRightStick},
        {SDL_CONTROLLER_BUTTON_START, net::kPadStart},
        {SDL_CONTROLLER_BUTTON_BACK, net::kPadBack},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, net::kPadDpadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, net::kPadDpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, net::kPadDpadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, net::kPadDpadRight},
    };
    PadReport report;
    for (const auto& [button, bit] : kButtons) {
        if (SDL_GameControllerGetButton(controller, button)) report.buttons |= bit;
    }
    auto axis = [&](SDL_GameControllerAxis which) { return static_cast<int>(SDL_GameControllerGetAxis(controller, which)); };
    // SDL's Y axes grow downwards; the report's grow upwards.
    report.lx = stickValue(axis(SDL_CONTROLLER_AXIS_LEFTX));
    // The negation is done on an int, so full up, -32768, becomes 32768 instead of overflowing 16
    // bits, and stickValue caps it at 1.
    report.ly = stickValue(-axis(SDL_CONTROLLER_AXIS_LEFTY));
    report.rx = stickValue(axis(SDL_CONTROLLER_AXIS_RIGHTX));
    report.ry = stickValue(-axis(SDL_CONTROLLER_AXIS_RIGHTY));
    report.lt = triggerValue(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    report.rt = triggerValue(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    return report;
}

PadReport readKeyboard(const GuestApp& app) {
    PadReport report;
    // One load takes the keys and the focus bit from the same word, so they belong to the same
    // moment.
    const uint32_t keys = app.keyboard.load();
    if (!(keys & kKeyWindowFocused)) return report;
    auto down = [&](uint32_t key) { return (keys & key) != 0; };
    // The second key of each pair adjusts the value instead of assigning it, so opposite keys
    // cancel: W and S give 1 - 1 = 0, while S alone gives 0 - 1 = -1.
    if (down(kKeyW)) report.ly = 1;
    if (down(kKeyS)) report.ly -= 1;
    if (down(kKeyA)) report.lx = -1;
    if (down(kKeyD)) report.lx += 1;
    static const std::pair<uint32_t, uint32_t> kButtons[] = {
        {kKeyUp, net::kPadDpadUp},     {kKeyDown, net::kPadDpadDown},   {kKeyLeft, net::kPadDpadLeft},
        {kKeyRight, net::kPadDpadRight}, {kKeySpace, net::kPadA},       {kKeyC, net::kPadB},
        {kKeyF, net::kPadX},           {kKeyR, net::kPadY},             {kKeyQ, net::kPadLeftShoulder},
        {kKeyE, net::kPadRightShoulder}, {kKeyEnter, net::kPadStart},   {kKeyBackspace, net::kPadBack},
    };
    for (const auto& [key, bit] : kButtons) {
        if (down(key)) report.buttons |= bit;
    }
    if (down(kKeyShift)) report.lt = 1;
    if (down(kKeyCtrl)) report.rt = 1;
    return report;
}

uint32_t keyboardKeysFromScancodes(const uint8_t* state, int count) {
    static const std::pair<SDL_Scancode, uint32_t> kKeys[] = {
        {SDL_SCANCODE_W, kKeyW},         {SDL_SCANCODE_A, kKeyA},          {SDL_SCANCODE_S, kKeyS},
        {SDL_SCANCODE_D, kKeyD},         {SDL_SCANCODE_UP, kKeyUp},        {SDL_SCANCODE_DOWN, kKeyDown},
        {SDL_SCANCODE_LEFT, kKeyLeft},   {SDL_SCANCODE_RIGHT, kKeyRight},  {SDL_SCANCODE_SPACE, kKeySpace},
        {SDL_SCANCODE_C, kKeyC},         {SDL_SCANCODE_F, kKeyF},          {SDL_SCANCODE_R, kKeyR},
        {SDL_SCANCODE_Q, kKeyQ},         {SDL_SCANCODE_E, kKeyE},          {SDL_SCANCODE_LSHIFT, kKeyShift},
        {SDL_SCANCODE_RSHIFT, kKeyShift}, {SDL_SCANCODE_LCTRL, kKeyCtrl},  {SDL_SCANCODE_RCTRL, kKeyCtrl},
        {SDL_SCANCODE_RETURN, kKeyEnter}, {SDL_SCANCODE_KP_ENTER, kKeyEnter}, {SDL_SCANCODE_BACKSPACE, kKeyBackspace},
    };
    uint32_t keys = 0;
    for (const auto& [code, bit] : kKeys) {
        // The bound is tested before the array is indexed, so keys beyond a short array count as
        // up. Left and right variants share a bit, and either one sets it.
        if (code < count && state[code]) keys |= bit;
    }
    return keys;
}

ControllerInput::~ControllerInput() {
    if (opened_.empty()) return;
    SDL_LockJoysticks();
    for (const auto& [id, controller] : opened_) SDL_GameControllerClose(controller);
    SDL_UnlockJoysticks();
}

std::optional<PadReport> ControllerInput::read() {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return std::nullopt;
    // SDL's joystick lock keeps devices from coming and going while they are read.
    SDL_LockJoysticks();
    SDL_GameControllerUpdate();
    // Controllers that were unplugged are let go.
    std::erase_if(opened_, [](const auto& entry) {
        if (SDL_GameControllerGetAttached(entry.second)) return false;
        // Erasing the entry would only drop the raw pointer, so the handle is closed first.
        SDL_GameControllerClose(entry.second);
        return true;
    });
    std::optional<PadReport> report;
    const int devices = SDL_NumJoysticks();
    for (int device = 0; device < devices && !report; ++device) {
        if (!SDL_IsGameController(device)) continue;
        // Device indexes can shift as devices come and go. The instance id stays with a connected
        // device, so it finds the handle opened in an earlier poll.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
        auto it = std::find_if(opened_.begin(), opened_.end(), [&](const auto& entry) { return entry.first == id; });
        if (it == opened_.end()) {
            SDL_GameController* controller = SDL_GameControllerOpen(device);
            // A controller that cannot be opened does not end the search; the next device is
            // tried.
            if (!controller) continue;
            opened_.emplace_back(id, controller);
            // Adding an entry may move the vector's storage, so the iterator is taken anew.
            it = opened_.end() - 1;
        }
        report = readPad(it->second);
    }
    SDL_UnlockJoysticks();
    return report;
}

PadReport readInput(ControllerInput& controllers, const GuestApp& app) {
    // A controller at rest still yields a report, so its zeros win over keys that are held down.
    if (auto report = controllers.read()) return *report;
    return readKeyboard(app);
}

}  // namespace qn::guest
