/*
 * Builds a whole ImGui style in a local variable, from the library's defaults through the dark
 * palette to this theme's own sizes and colours, then scales the sizes and installs the result in
 * the current context. Fields not set here keep ImGui's values, though their sizes are scaled too.
 */
#include "app/ui/theme.h"

#include <imgui.h>

namespace qn::ui {

void applyTheme(float scale) {
    ImGuiStyle style;
    // Has to run before the colours below, because it fills the whole palette and would overwrite
    // them.
    ImGui::StyleColorsDark(&style);

    style.WindowPadding = ImVec2(14, 12);
    style.WindowRounding = 8;
    style.ChildRounding = 8;
    style.PopupRounding = 8;
    style.FramePadding = ImVec2(10, 6);
    style.FrameRounding = 6;
    style.GrabRounding = 6;
    style.TabRounding = 6;
    style.ItemSpacing = ImVec2(10, 8);
    style.ScrollbarSize = 14;
    style.ScrollbarRounding = 8;

    ImVec4* c = style.Colors;
    const ImVec4 accent(0.95f, 0.60f, 0.20f, 1.00f);
    c[ImGuiCol_WindowBg] = ImVec4(0.09f, 0.09f, 0.10f, 1.00f);
    c[ImGuiCol_ChildBg] = ImVec4(0.11f, 0.11f, 0.12f, 1.00f);
    c[ImGuiCol_PopupBg] = ImVec4(0.12f, 0.12f, 0.13f, 0.98f);
    c[ImGuiCol_FrameBg] = ImVec4(0.17f, 0.17f, 0.19f, 1.00f);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.22f, 0.22f, 0.25f, 1.00f);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.26f, 0.26f, 0.30f, 1.00f);
    c[ImGuiCol_MenuBarBg] = ImVec4(0.10f, 0.10f, 0.11f, 1.00f);
    c[ImGuiCol_CheckMark] = accent;
    c[ImGuiCol_SliderGrab] = accent;
    c[ImGuiCol_SliderGrabActive] = ImVec4(1.00f, 0.70f, 0.30f, 1.00f);
    c[ImGuiCol_Button] = ImVec4(0.20f, 0.20f, 0.23f, 1.00f);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.28f, 0.28f, 0.32f, 1.00f);
    c[ImGuiCol_ButtonActive] = ImVec4(0.34f, 0.34f, 0.38f, 1.00f);
    c[ImGuiCol_Header] = ImVec4(0.95f, 0.60f, 0.20f, 0.30f);
    c[ImGuiCol_HeaderHovered] = ImVec4(0.95f, 0.60f, 0.20f, 0.45f);
    c[ImGuiCol_HeaderActive] = ImVec4(0.95f, 0.60f, 0.20f, 0.60f);
    c[ImGuiCol_Separator] = ImVec4(0.25f, 0.25f, 0.28f, 1.00f);
    c[ImGuiCol_TabHovered] = ImVec4(0.95f, 0.60f, 0.20f, 0.55f);
    c[ImGuiCol_Tab] = ImVec4(0.14f, 0.14f, 0.16f, 1.00f);
    // The selected tab; this version draws no separate overline above it.
    c[ImGuiCol_TabActive] = ImVec4(0.95f, 0.60f, 0.20f, 0.80f);
    c[ImGuiCol_TextSelectedBg] = ImVec4(0.95f, 0.60f, 0.20f, 0.35f);
    c[ImGuiCol_NavHighlight] = accent;

    // Comes after every size is set, so the numbers above are those for scale 1. ImGui rounds the
    // results down to whole pixels: a padding of 14 at 1.25 gives 17, not 17.5. Colours are
    // untouched.
    style.ScaleAllSizes(scale);
    // Replaces the live style as a whole, so a context must be current.
    ImGui::GetStyle() = style;
}

}  // namespace qn::ui
