#pragma once
// For tests: an ImGui context that draws frames with no window and no renderer, with keys that a
// test can press for one frame and items it can click with the mouse.
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

#include <vector>

namespace qn::ui {

class HeadlessImGui {
public:
    HeadlessImGui() {
        previous_ = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280.0f, 800.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~HeadlessImGui() {
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_);
    }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    // One frame: NewFrame, the drawing, Render. Keys pressed for this frame are released after it.
    template <typename Draw>
    void frame(Draw&& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        ImGuiIO& io = ImGui::GetIO();
        for (int key : held_) io.KeysDown[key] = false;
        held_.clear();
    }

    // The key is down during the next frame only.
    void pressKey(ImGuiKey key) {
        ImGui::GetIO().KeysDown[key] = true;
        held_.push_back(key);
    }

    // Clicks the item of the window with the mouse, as a user would: pressed in one frame,
    // released in the next. The item is found through the rectangle ImGui keeps for the item
    // that has navigation focus. drawFrame draws one whole frame (through frame()); it runs four
    // times, the last time after the release. Disabled items ignore the click.
    template <typename DrawFrame>
    void click(ImGuiWindow* window, ImGuiID id, DrawFrame&& drawFrame) {
        ImGuiContext& g = *GImGui;
        g.NavWindow = window;
        g.NavId = id;
        g.NavLayer = ImGuiNavLayer_Main;
        g.NavInitRequest = false;
        g.NavInitResultId = 0;
        drawFrame();
        const ImRect rect = window->NavRectRel[ImGuiNavLayer_Main];
        g.NavId = 0;
        ImGuiIO& io = ImGui::GetIO();
        // The rectangle is kept relative to where the window's content starts.
        const ImVec2 start = window->DC.CursorStartPos;
        io.MousePos = ImVec2(start.x + (rect.Min.x + rect.Max.x) / 2, start.y + (rect.Min.y + rect.Max.y) / 2);
        drawFrame();
        io.MouseDown[0] = true;
        drawFrame();
        io.MouseDown[0] = false;
        drawFrame();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }

private:
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::vector<int> held_;
};

}  // namespace qn::ui
