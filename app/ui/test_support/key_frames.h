#pragma once
// For tests: headless ImGui frames fed with keys the way the frame loop hands them over (the key
// queue, then Enter as activation), and taps and typing as quick as a person's.
#include <imgui.h>

#include <functional>
#include <string>
#include <utility>

#include "app/ui/key_events.h"
#include "app/ui/test_support/headless_imgui.h"

namespace qn::ui {

class KeyFrames {
public:
    // before: what the frame loop does ahead of the frame (UI-thread tasks, the pads), if anything.
    explicit KeyFrames(std::function<void()> draw, std::function<void()> before = {})
        : draw_(std::move(draw)), before_(std::move(before)) {}

    void frame() {
        if (before_) before_();
        ImGuiIO& io = ImGui::GetIO();
        keys_.apply(io);
        for (float& input : io.NavInputs) input = 0.0f;
        feedEnterAsActivate(io);
        imgui_.frame(draw_);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }
    // Down and up with nothing between (the modifiers let go with the key), then a few frames.
    void tap(int key, KeyModifiers modifiers = {}, int framesAfter = 3) {
        KeyEvent event;
        event.key = key;
        event.down = true;
        event.modifiers = modifiers;
        keys_.push(event);
        event.down = false;
        event.modifiers = {};
        keys_.push(event);
        frames(framesAfter);
    }
    // Text typed into the field that takes the keys.
    void type(const std::string& text, int framesAfter = 3) {
        KeyEvent typed;
        typed.text = text;
        keys_.push(std::move(typed));
        frames(framesAfter);
    }

private:
    HeadlessImGui imgui_;
    KeyEventQueue keys_;
    std::function<void()> draw_;
    std::function<void()> before_;
};

}  // namespace qn::ui
