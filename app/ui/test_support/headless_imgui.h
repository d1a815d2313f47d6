#pragma once
// For tests: an ImGui context that draws frames with no window and no renderer, with keys that a
// test can press for one frame.
#include <imgui.h>

#include <vector>

#include "app/ui/nav_keys.h"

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
        noteKeyOwnerEachFrame();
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

private:
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::vector<int> held_;
};

}  // namespace qn::ui
