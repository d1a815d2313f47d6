#include "app/ui/key_events.h"

#include <SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace qn::ui {
namespace {

constexpr int kKeyCount = static_cast<int>(IM_ARRAYSIZE(ImGuiIO{}.KeysDown));
// ImGui's navigation repeats at these shares of the keyboard's delay and rate.
constexpr float kNavRepeatDelay = 0.72f;
constexpr float kNavRepeatRate = 0.80f;

uint64_t taken = 0;          // see keyEventsTaken
uint64_t pointersTaken = 0;  // see pointerEventsTaken

constexpr int kButtonCount = 3;

// The event leaves its queue, handed to ImGui or dropped.
void noteGone(const KeyEvent& event) {
    if (event.key >= 0) {
        ++taken;
    } else if (event.pointer == PointerChange::button || event.pointer == PointerChange::wheel) {
        ++pointersTaken;
    }
}

void setModifiers(ImGuiIO& io, const KeyModifiers& modifiers) {
    io.KeyShift = modifiers.shift;
    io.KeyCtrl = modifiers.ctrl;
    io.KeyAlt = modifiers.alt;
    io.KeySuper = modifiers.super;
}

// ImGui's held times of the keys held since earlier frames, from which it counts their repeats
// (the arrows' navigation too, with its own repeat); a key that changed this frame starts anew.
void reportHeldKeys(ImGuiIO& io, const std::bitset<kKeyCount>& changed, double now,
                    const std::vector<double>& downSince, const std::vector<bool>& queueHolds,
                    std::vector<double>& reported) {
    const std::pair<ImGuiKey, ImGuiNavInput> arrows[] = {{ImGuiKey_LeftArrow, ImGuiNavInput_KeyLeft_},
                                                         {ImGuiKey_RightArrow, ImGuiNavInput_KeyRight_},
                                                         {ImGuiKey_UpArrow, ImGuiNavInput_KeyUp_},
                                                         {ImGuiKey_DownArrow, ImGuiNavInput_KeyDown_}};
    for (int key = 0; key < kKeyCount; ++key) {
        const size_t k = static_cast<size_t>(key);
        if (!io.KeysDown[key] || !queueHolds[k]) continue;
        if (changed[key]) {
            reported[k] = 0.0;  // ImGui sees the press itself this frame
            continue;
        }
        const double held = std::max(0.0, now - downSince[k]);
        io.KeysDownDuration[key] =
            imguiHeldTime(reported[k], held, io.DeltaTime, io.KeyRepeatDelay, io.KeyRepeatRate);
        // The arrows move the navigation through inputs of its own, with its own repeat.
        for (const auto& [arrow, input] : arrows) {
            if (io.KeyMap[arrow] == key && io.NavInputsDownDuration[input] >= 0.0f) {
                io.NavInputsDownDuration[input] = imguiHeldTime(reported[k], held, io.DeltaTime,
                                                                io.KeyRepeatDelay * kNavRepeatDelay,
                                                                io.KeyRepeatRate * kNavRepeatRate);
            }
        }
        reported[k] = held;
    }
}

}  // namespace

double keyClockSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool isModifierKey(int key) {
    switch (key) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
        return true;
    default:
        return false;
    }
}

KeyEventQueue::KeyEventQueue(std::function<double()> clock)
    : clock_(clock ? std::move(clock) : std::function<double()>(keyClockSeconds)),
      downSince_(kKeyCount, 0.0),
      held_(kKeyCount, false),
      reported_(kKeyCount, 0.0) {}

double KeyEventQueue::now() const {
    return clock_();
}

uint64_t keyEventsTaken() {
    return taken;
}

uint64_t pointerEventsTaken() {
    return pointersTaken;
}

KeyEventQueue::~KeyEventQueue() {
    for (const KeyEvent& event : pending_) noteGone(event);
}

void KeyEventQueue::push(KeyEvent event) {
    if (event.pointer == PointerChange::moved) {
        // Nothing of the pointer's waits: the backend's own reading of it is as new.
        if (pointerWaiting_ == 0) return;
        // Only where it ends up counts.
        if (pending_.back().pointer == PointerChange::moved) {
            pending_.back().x = event.x;
            pending_.back().y = event.y;
            return;
        }
    }
    if (event.pointer != PointerChange::none) ++pointerWaiting_;
    if (event.time == 0.0) event.time = clock_();  // unstamped: it happens now
    pending_.push_back(std::move(event));
}

void KeyEventQueue::clear() {
    size_t left = 0;
    for (KeyEvent& event : pending_) {
        if (event.pointer == PointerChange::none) {
            noteGone(event);
            continue;
        }
        KeyEvent& kept = pending_[left++];
        if (&kept != &event) kept = std::move(event);
    }
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(left), pending_.end());
}

void KeyEventQueue::takeOver(KeyEventQueue& from, const std::string& typed) {
    if (!typed.empty()) {
        KeyEvent text;
        text.text = typed;
        text.time = from.now();
        pending_.push_back(std::move(text));
    }
    for (KeyEvent& event : from.pending_) pending_.push_back(std::move(event));
    from.pending_.clear();
    pointerWaiting_ += from.pointerWaiting_;
    from.pointerWaiting_ = 0;
}

void KeyEventQueue::hold(ImGuiIO& io) {
    tellPointer(io, false, pointerWaiting_ > 0);
}

void KeyEventQueue::tellPointer(ImGuiIO& io, bool appliedThisFrame, bool pointerWaiting) {
    if (appliedThisFrame || pointerWaiting) {
        for (int b = 0; b < kButtonCount; ++b) io.MouseDown[b] = buttonsDown_[b];
        if (pointerKnown_) io.MousePos = ImVec2(pointerX_, pointerY_);
        return;
    }
    // Caught up: the backend's reading is the last word (a release the window never reported, a
    // press another window's frames took).
    for (int b = 0; b < kButtonCount; ++b) buttonsDown_[b] = io.MouseDown[b];
}

void KeyEventQueue::apply(ImGuiIO& io) {
    // On the stack: this runs every frame.
    std::bitset<kKeyCount> changed;
    std::bitset<kKeyCount> waiting;  // keys with an event left for a later frame
    bool anyChange = false;
    bool typed = false;  // text handed over this frame
    bool frameFull = false;
    KeyModifiers frameModifiers;
    bool buttonChanged[kButtonCount] = {false, false, false};
    bool anyButtonChange = false;
    bool pointerApplied = false;
    // Whether the pointer's event goes into this frame. A click shares no frame with keys or text
    // (ImGui reads the click before or after the text, as its widgets are drawn), and after a
    // button's change nothing of the pointer may move it: ImGui reads the click where it ends up.
    const auto takePointer = [&](const KeyEvent& event) {
        if (event.pointer == PointerChange::button) {
            const int b = event.button;
            if (b < 0 || b >= kButtonCount) return true;  // no such button: dropped
            if (anyChange || typed || buttonChanged[b]) return false;
            if (buttonsDown_[b] != event.down) {
                buttonsDown_[b] = event.down;
                buttonChanged[b] = true;
                anyButtonChange = true;
            }
        } else {
            if (anyButtonChange) return false;
            if (event.pointer == PointerChange::wheel) {
                io.MouseWheel += event.wheelY;
                io.MouseWheelH += event.wheelX;
            }
        }
        pointerX_ = event.x;
        pointerY_ = event.y;
        pointerKnown_ = true;
        pointerApplied = true;
        return true;
    };
    // What waits for a later frame moves to the front of the queue, in its order: no new queue
    // each frame.
    size_t left = 0;
    pointerWaiting_ = 0;
    for (KeyEvent& event : pending_) {
        if (event.pointer != PointerChange::none) {
            if (!frameFull && takePointer(event)) {
                noteGone(event);
                continue;
            }
            frameFull = true;
            ++pointerWaiting_;
            KeyEvent& kept = pending_[left++];
            if (&kept != &event) kept = std::move(event);
            continue;
        }
        const bool isKey = event.key >= 0 && event.key < kKeyCount;
        if (!isKey && event.key >= 0) {  // no such key
            noteGone(event);
            continue;
        }
        if (!frameFull) {
            if (!isKey) {
                if (anyButtonChange) {
                    frameFull = true;  // typed after the click: for what the click focused
                } else {
                    io.AddInputCharactersUTF8(event.text.c_str());
                    typed = true;
                    continue;
                }
            } else {
                const bool sameModifiers = !anyChange || event.modifiers == frameModifiers;
                if (io.KeysDown[event.key] == event.down) {
                    // A repeat of a held key changes nothing but the modifiers.
                    if (sameModifiers) {
                        setModifiers(io, event.modifiers);
                        noteGone(event);
                        continue;
                    }
                    frameFull = true;
                } else if (changed[event.key] || !sameModifiers || anyButtonChange) {
                    // A key's second change in one frame would hide its first from ImGui, a key
                    // with other modifiers would be read with this frame's, and a key after a
                    // click is for what the click focused.
                    frameFull = true;
                } else {
                    io.KeysDown[event.key] = event.down;
                    if (event.down) downSince_[static_cast<size_t>(event.key)] = event.time;
                    held_[static_cast<size_t>(event.key)] = event.down;
                    changed[event.key] = true;
                    if (!anyChange) frameModifiers = event.modifiers;
                    anyChange = true;
                    setModifiers(io, event.modifiers);
                    // What follows a modifier's change is read with the new modifiers from the next frame.
                    if (isModifierKey(event.key)) frameFull = true;
                    noteGone(event);
                    continue;
                }
            }
        }
        // The frame is full. A release that has come already is handed over all the same: held
        // on until its turn, the key would count as held through the frames it waits.
        if (isKey && !event.down && io.KeysDown[event.key] && !changed[event.key] && !waiting[event.key] &&
            !isModifierKey(event.key)) {
            io.KeysDown[event.key] = false;
            held_[static_cast<size_t>(event.key)] = false;
            changed[event.key] = true;
            noteGone(event);
            continue;
        }
        if (isKey) {
            waiting[event.key] = true;
        }
        KeyEvent& kept = pending_[left++];
        if (&kept != &event) kept = std::move(event);
    }
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(left), pending_.end());
    tellPointer(io, pointerApplied, pointerWaiting_ > 0);

    // Keys held from earlier frames: ImGui counts their repeats from what it is told here.
    reportHeldKeys(io, changed, clock_(), downSince_, held_, reported_);
}

float imguiHeldTime(double before, double held, float frame, float delay, float rate) {
    const double dt = std::max(static_cast<double>(frame), 1e-4);
    // The repeats fall at delay, delay + rate, ...; the last at or before `t`, or -1 for none.
    const auto lastRepeat = [&](double t) { return t < delay ? -1.0 : delay + std::floor((t - delay) / rate) * rate; };
    const double last = lastRepeat(held);
    double told;
    if (last > before) {
        // A repeat fell since the last frame: just past it, with the frame's start before it.
        told = std::max(last + std::min(dt, static_cast<double>(rate)) / 2.0, dt);
    } else {
        // None fell: where this frame's time holds none either, as far as the frame allows.
        told = std::max(held, dt);
        if (last >= 0.0) told = std::max(told, last + dt);
        const double next = last < 0.0 ? delay : last + rate;
        if (told >= next) told = std::max(held, dt);
    }
    return static_cast<float>(told - dt);
}

void feedEnterAsActivate(ImGuiIO& io) {
    for (const ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
        const int index = io.KeyMap[key];
        if (index >= 0 && index < kKeyCount && io.KeysDown[index]) {
            io.NavInputs[ImGuiNavInput_Activate] = std::max(io.NavInputs[ImGuiNavInput_Activate], 1.0f);
        }
    }
}

void KeyEventTimes::serverStamp(unsigned long serverMs, double arrived) {
    const uint32_t stamp = static_cast<uint32_t>(serverMs);
    if (!haveOffset_) {
        serverSeconds_ = 0.0;
    } else {
        // The server's clock is 32 bits of milliseconds, which wrap.
        serverSeconds_ += static_cast<int32_t>(stamp - static_cast<uint32_t>(lastServerMs_)) / 1000.0;
    }
    lastServerMs_ = stamp;
    // An event comes in after it happened, never before: the least difference seen is the one
    // closest to the clocks' true offset.
    const double offset = arrived - serverSeconds_;
    if (!haveOffset_ || offset < offset_) offset_ = offset;
    haveOffset_ = true;
    stamped_ = true;
    stampedAt_ = serverSeconds_ + offset_;
}

double KeyEventTimes::take(double arrived) {
    if (!stamped_) return arrived;
    stamped_ = false;
    return std::min(stampedAt_, arrived);
}

}  // namespace qn::ui
