/*
 * Reads SDL game controllers and merges up to four into one snapshot. readPads walks the four
 * indexes through a reader callback and keeps in the caller's presence set when to try a missing
 * pad again. readSdlPad is such a reader: it finds the controller at an index, opens it on first
 * use and converts its buttons and axes to the Xbox layout. The opened handles are shared by its
 * callers behind one lock.
 */
#include "app/ui/gamepad_pads.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "foundation/guarded.h"

namespace qn::controller {
namespace {

unsigned magnitude(int16_t v) {
    // Widened to int first: -32768 has no positive int16_t counterpart, but gives 32768 here.
    return static_cast<unsigned>(std::abs(static_cast<int>(v)));
}

void keepLarger(int16_t& kept, int16_t candidate) {
    if (magnitude(candidate) > magnitude(kept)) kept = candidate;
}

int16_t upPositive(Sint16 sdlAxis) {
    // SDL counts down as positive, so Y is negated; -32768 would become 32768, which int16_t
    // cannot hold, hence 32767.
    return sdlAxis == -32768 ? 32767 : static_cast<int16_t>(-sdlAxis);
}

// The controllers opened so far; reading one holds the lock, so SDL sees one reader at a time.
Guarded<std::map<SDL_JoystickID, SDL_GameController*>> openedPads;

}  // namespace

PadSnapshot readPads(const PadReader& read, PadPresenceSet& presence, double now, bool rightStick, bool& anyPad) {
    PadSnapshot merged;
    anyPad = false;
    for (int index = 0; index < 4; ++index) {
        PadPresence& pad = presence[static_cast<size_t>(index)];
        // A pad missing at 10.0 s is skipped until a call at 12.0 or later. present starts out
        // true, so a new set tries all four at once.
        if (!pad.present && pad.retryAt > now) continue;
        std::optional<PadSnapshot> state = read(index);
        if (!state) {
            pad.present = false;
            pad.retryAt = now + 2.0;
            continue;
        }
        pad.present = true;
        anyPad = true;
        merged.buttons |= state->buttons;
        merged.leftTrigger = std::max(merged.leftTrigger, state->leftTrigger);
        merged.rightTrigger = std::max(merged.rightTrigger, state->rightTrigger);
        keepLarger(merged.thumbLX, state->thumbLX);
        keepLarger(merged.thumbLY, state->thumbLY);
        if (rightStick) {
            keepLarger(merged.thumbRX, state->thumbRX);
            keepLarger(merged.thumbRY, state->thumbRY);
        }
    }
    return merged;
}

std::optional<PadSnapshot> readSdlPad(int index) {
    // Held to the end of the function, because the poll thread and the UI thread both come here
    // and share the handles.
    const auto opened = openedPads.lock();
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return std::nullopt;
    // The index-th of the connected devices that SDL knows as game controllers.
    int seen = 0;
    SDL_GameController* controller = nullptr;
    const int devices = SDL_NumJoysticks();
    for (int device = 0; device < devices && controller == nullptr; ++device) {
        if (!SDL_IsGameController(device)) continue;
        // Counts game controllers alone: with a plain joystick as device 0 and pads as 1 and 2,
        // index 1 selects device 2.
        if (seen++ != index) continue;
        // The instance id stays with a device while it is connected, whereas device numbers can
        // shift when another is unplugged, so handles are kept by id.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
        auto it = opened->find(id);
        if (it == opened->end() || !SDL_GameControllerGetAttached(it->second)) {
            // A detached handle is closed before its entry is replaced; otherwise it would leak.
            if (it != opened->end()) SDL_GameControllerClose(it->second);
            SDL_GameController* fresh = SDL_GameControllerOpen(device);
            if (fresh == nullptr) return std::nullopt;
            it = opened->insert_or_assign(id, fresh).first;
        }
        controller = it->second;
    }
    if (controller == nullptr) return std::nullopt;

    static const std::pair<SDL_GameControllerButton, uint16_t> buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, kXboxDpadUp},            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kXboxDpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kXboxDpadLeft},        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kXboxDpadRight},
        {SDL_CONTROLLER_BUTTON_START, kXboxStart},               {SDL_CONTROLLER_BUTTON_BACK, kXboxBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kXboxLeftThumb},       {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kXboxRightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kXboxLeftShoulder}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kXboxRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, kXboxA},                       {SDL_CONTROLLER_BUTTON_B, kXboxB},
        {SDL_CONTROLLER_BUTTON_X, kXboxX},                       {SDL_CONTROLLER_BUTTON_Y, kXboxY},
    };
    PadSnapshot pad;
    for (const auto& [button, bit] : buttons) {
        if (SDL_GameControllerGetButton(controller, button)) pad.buttons |= bit;
    }
    auto trigger = [&](SDL_GameControllerAxis axis) {
        const int v = SDL_GameControllerGetAxis(controller, axis);
        // Scales 0..32767 to 0..255: 16384 gives 127, 32767 gives 255.
        return static_cast<uint8_t>(v <= 0 ? 0 : v * 255 / 32767);
    };
    pad.leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    pad.rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    pad.thumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    pad.thumbLY = upPositive(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    pad.thumbRX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    pad.thumbRY = upPositive(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
    return pad;
}

}  // namespace qn::controller
