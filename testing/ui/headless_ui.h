#pragma once
// For screen tests without a window: headless ImGui frames of a drawing that first run the
// UI-thread tasks as the frame loop does and return the text they drew, and clicks on an item named
// by the chain of ID labels from its window (a disabled item ignores them, as it does for a user).
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <initializer_list>
#include <string>

#include "app/ui/test_support/headless_imgui.h"
#include "foundation/task_queue.h"
#include "testing/eventually.h"

namespace qn::test {

class HeadlessUi {
public:
    explicit HeadlessUi(std::function<void()> draw) : draw_(std::move(draw)) {}

    // One frame: the UI-thread tasks, then the drawing; returns the text drawn up to the end of
    // the first window the drawing ends (ImGui stops logging there), or all of it when the drawing
    // ends no window of its own.
    std::string frame() {
        ui::runMainThreadTasks();
        std::string text;
        ImGuiIO& io = ImGui::GetIO();
        io.ClipboardUserData = &text;
        io.SetClipboardTextFn = [](void* into, const char* logged) { *static_cast<std::string*>(into) = logged; };
        imgui_.frame([&] {
            ImGui::LogToClipboard();
            draw_();
            ImGui::LogFinish();
        });
        io.SetClipboardTextFn = nullptr;
        io.ClipboardUserData = nullptr;
        return text;
    }

    // Frames until the condition holds (tasks run on their own threads meanwhile); false after 20 s.
    bool framesUntil(const std::function<bool()>& condition) {
        return eventually([&] {
            frame();
            return condition();
        });
    }

    // The ID of an item: the window's, then each label hashed onto it as ImGui's ID stack does.
    static ImGuiID itemId(const char* windowName, std::initializer_list<const char*> path) {
        ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        if (window == nullptr) return 0;
        ImGuiID id = window->ID;
        for (const char* label : path) id = ImHashStr(label, 0, id);
        return id;
    }

    // Clicks the item with the mouse (pressed in one frame, released in the next) and returns the
    // text of the last frame. A disabled item ignores the click, as it does for the user. `found`
    // tells whether the item was drawn.
    std::string click(const char* windowName, std::initializer_list<const char*> path, bool* found = nullptr) {
        frame();
        return clickItem(windowName, itemId(windowName, path), found);
    }

    // The same for an item named by its ID (items under numbered ID scopes, for one). Draws a frame
    // less, so the caller draws the one that places the window first.
    std::string clickItem(const char* windowName, ImGuiID id, bool* found = nullptr) {
        ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        ImGuiContext& g = *GImGui;
        if (found != nullptr) *found = false;
        if (window == nullptr || id == 0) return frame();
        // Where the item is: the navigation rectangle of the item that has navigation focus.
        ImGui::FocusWindow(window);
        g.NavWindow = window;
        g.NavId = id;
        g.NavLayer = ImGuiNavLayer_Main;
        g.NavInitRequest = false;
        g.NavInitResultId = 0;
        window->NavRectRel[ImGuiNavLayer_Main] = ImRect();
        frame();
        const ImRect rect = window->NavRectRel[ImGuiNavLayer_Main];
        g.NavId = 0;
        if (found != nullptr) *found = rect.GetWidth() > 0.0f;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(window->DC.CursorStartPos.x + (rect.Min.x + rect.Max.x) / 2,
                             window->DC.CursorStartPos.y + (rect.Min.y + rect.Max.y) / 2);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        const std::string text = frame();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return text;
    }

private:
    ui::HeadlessImGui imgui_;
    std::function<void()> draw_;
};

}  // namespace qn::test
