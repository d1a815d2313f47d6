/*
 * Keeps how long each pad key has been held and answers queries from that. The feed writes down
 * and value with setPadKey, then advancePadKeys turns them into durations; the queries read the
 * duration, so a press or release shows after the advance. Keys outside the 24 are ignored when
 * set and read as up.
 */
#include "app/ui/gamepad_keys.h"

#include <imgui.h>

#include <array>
#include <cmath>

namespace qn::controller {
namespace {

struct KeyState {
    bool down = false;
    float value = 0.0f;
    float duration = -1.0f;  // seconds held; -1 while up
    float previousDuration = -1.0f;
};

std::array<KeyState, kPadKeyCount> keys;

KeyState* find(int key) {
    const int index = key - kFirstPadKey;
    return index >= 0 && index < kPadKeyCount ? &keys[static_cast<size_t>(index)] : nullptr;
}

// How many repeats fall between t0 and t1 of holding a key, as Dear ImGui counts keyboard repeats.
int repeatsBetween(float t0, float t1, float delay, float rate) {
    if (t1 == 0.0f) return 1;
    if (t0 >= t1 || rate <= 0.0f) return 0;
    // -1 stands for before the first repeat. With delay 0.275 and rate 0.05, a frame from 0.27 to
    // 0.28 goes from -1 to 0: one repeat.
    const int before = t0 < delay ? -1 : static_cast<int>((t0 - delay) / rate);
    const int after = t1 < delay ? -1 : static_cast<int>((t1 - delay) / rate);
    return after - before;
}

}  // namespace

void setPadKey(int key, bool down, float value) {
    if (KeyState* state = find(key)) {
        state->down = down;
        state->value = value;
    }
}

void advancePadKeys(float deltaSeconds) {
    for (KeyState& state : keys) {
        state.previousDuration = state.duration;
        // A new press gets exactly 0, which padKeyPressed takes as its sign; at 0.016 s per frame
        // the duration runs -1, 0, 0.016.
        state.duration = state.down ? (state.duration < 0.0f ? 0.0f : state.duration + deltaSeconds) : -1.0f;
    }
}

void clearPadKeys() {
    keys.fill(KeyState{});
}

bool padKeyDown(int key) {
    const KeyState* state = find(key);
    return state != nullptr && state->duration >= 0.0f;
}

float padKeyValue(int key) {
    const KeyState* state = find(key);
    return state != nullptr && state->duration >= 0.0f ? state->value : 0.0f;
}

bool padKeyPressed(int key, bool repeat) {
    const KeyState* state = find(key);
    if (state == nullptr || state->duration < 0.0f) return false;
    if (state->duration == 0.0f) return true;
    if (!repeat) return false;
    float delay = 0.275f, rate = 0.050f;
    if (ImGui::GetCurrentContext() != nullptr) {
        delay = ImGui::GetIO().KeyRepeatDelay;
        rate = ImGui::GetIO().KeyRepeatRate;
    }
    return repeatsBetween(state->previousDuration, state->duration, delay, rate) > 0;
}

}  // namespace qn::controller
