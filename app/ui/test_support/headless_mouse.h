#pragma once
// For tests that draw headless frames: the mouse moved onto an item and pressed, as a user would,
// so disabled items refuse the press as they do for the user. `frame` draws one whole frame and
// returns what the test wants of it.
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

namespace qn::ui {

// Puts the mouse on the middle of the item with that id in the window: where navigation keeps the
// rectangle of the item that has navigation focus. Draws two frames.
template <typename Frame>
void pointMouseAt(ImGuiWindow* window, ImGuiID id, Frame&& frame) {
    ImGuiContext& g = *GImGui;
    g.NavWindow = window;
    g.NavId = id;
    g.NavLayer = ImGuiNavLayer_Main;
    g.NavInitRequest = false;
    g.NavInitResultId = 0;
    frame();
    const ImRect rect = window->NavRectRel[ImGuiNavLayer_Main];
    g.NavId = 0;
    ImGui::GetIO().MousePos = ImVec2(window->DC.CursorStartPos.x + (rect.Min.x + rect.Max.x) / 2,
                                     window->DC.CursorStartPos.y + (rect.Min.y + rect.Max.y) / 2);
    frame();
}

// The left button down for a frame, then up: what the frame of the release (in which a button
// acts) returned.
template <typename Frame>
auto pressMouse(Frame&& frame) {
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    return frame();
}

inline void moveMouseAway() { ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); }

}  // namespace qn::ui
