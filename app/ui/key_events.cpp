#include "app/ui/key_events.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace qn::ui {

void KeyEventQueue::push(KeyEvent event) {
    pending_.push_back(std::move(event));
}

void KeyEventQueue::apply(ImGuiIO& io) {
    constexpr int keyCount = static_cast<int>(IM_ARRAYSIZE(io.KeysDown));
    std::vector<int> changed;
    while (!pending_.empty()) {
        KeyEvent& event = pending_.front();
        if (event.key < 0) {
            io.AddInputCharactersUTF8(event.text.c_str());
        } else if (event.key < keyCount) {
            if (io.KeysDown[event.key] != event.down) {
                // A key's second change in one frame would hide its first from ImGui.
                if (std::find(changed.begin(), changed.end(), event.key) != changed.end()) return;
                io.KeysDown[event.key] = event.down;
                changed.push_back(event.key);
            }
            io.KeyShift = event.modifiers.shift;
            io.KeyCtrl = event.modifiers.ctrl;
            io.KeyAlt = event.modifiers.alt;
            io.KeySuper = event.modifiers.super;
        }
        pending_.pop_front();
    }
}

void feedEnterAsActivate(ImGuiIO& io) {
    constexpr int keyCount = static_cast<int>(IM_ARRAYSIZE(io.KeysDown));
    for (const ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
        const int index = io.KeyMap[key];
        if (index >= 0 && index < keyCount && io.KeysDown[index]) {
            io.NavInputs[ImGuiNavInput_Activate] = std::max(io.NavInputs[ImGuiNavInput_Activate], 1.0f);
        }
    }
}

}  // namespace qn::ui
