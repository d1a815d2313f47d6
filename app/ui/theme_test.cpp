/*
 * Checks the scaling of sizes, the recording of a tab request and the replacement of fonts. The
 * style and font tests each run in a headless ImGui context of their own, while the other two work
 * on the shared window state, whose values outlast a test.
 */
#include "app/ui/theme.h"

#include <gtest/gtest.h>

#include "app/ui/fonts.h"
#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/window_state.h"

namespace qn::ui {
namespace {

TEST(Theme, RepeatedCallsDoNotCompoundTheScale) {
    HeadlessImGui imgui;
    applyTheme(1.5f);
    // A copy, because GetStyle returns the live style: a reference would change with the second
    // call and compare equal to itself.
    const ImGuiStyle once = ImGui::GetStyle();
    applyTheme(1.5f);
    const ImGuiStyle& twice = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(twice.WindowPadding.x, once.WindowPadding.x);
    EXPECT_FLOAT_EQ(twice.FrameRounding, once.FrameRounding);
    // The unscaled padding is 14 by 12 and the scrollbar 14, so 1.5 gives 21, 18 and 21.
    EXPECT_FLOAT_EQ(once.WindowPadding.x, 21.0f);
    EXPECT_FLOAT_EQ(once.WindowPadding.y, 18.0f);
    EXPECT_FLOAT_EQ(once.ScrollbarSize, 21.0f);
    EXPECT_FLOAT_EQ(once.Colors[ImGuiCol_CheckMark].x, 0.95f);
    EXPECT_FLOAT_EQ(once.Colors[ImGuiCol_TabActive].w, 0.80f);
}

TEST(Theme, ScaleMultipliesByTheDpiScale) {
    WindowState& state = windowState();
    const float saved = state.dpiScale;
    state.dpiScale = 1.25f;
    EXPECT_FLOAT_EQ(scale(140.0f), 175.0f);
    state.dpiScale = saved;
}

TEST(Theme, RequestTabRecordsTheTabForTheNextTabBar) {
    WindowState& state = windowState();
    // Cleared first, so a true value afterwards can only come from requestTab.
    state.tabRequestPending = false;
    requestTab(Tab::Streaming);
    EXPECT_TRUE(state.tabRequestPending);
    EXPECT_EQ(state.requestedTab, Tab::Streaming);
    state.tabRequestPending = false;
}

TEST(Fonts, EveryRoleHasAFontAndRebuildsReplaceTheOldSet) {
    HeadlessImGui imgui;
    loadFonts(1.0f);
    loadFonts(2.0f);
    ImGuiIO& io = ImGui::GetIO();
    ASSERT_NE(io.FontDefault, nullptr);
    EXPECT_NE(windowState().headingFont, nullptr);
    EXPECT_NE(windowState().smallFont, nullptr);
    // At most one font for each of the three roles: the set from the first load must be gone.
    EXPECT_LE(io.Fonts->Fonts.Size, 3);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    EXPECT_GT(width, 0);
    // The body face at 17 px times the scale; ImGui's own 13 px font where no face is installed.
    EXPECT_FLOAT_EQ(io.FontDefault->FontSize, io.Fonts->Fonts.Size == 3 ? 34.0f : 13.0f);
}

}  // namespace
}  // namespace qn::ui
