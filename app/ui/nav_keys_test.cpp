/*
 * Draws a page with a popup menu over it in a headless ImGui and checks which of the two gets
 * Enter and Escape. Each call of frame() feeds at most one key, draws the menu, and only then lets
 * the page ask about its keys, so the page answers after the menu has had its turn. A test
 * requests the menu, moves navigation onto its item between frames, presses a key and reads the
 * results the frame left in the fixture.
 */
#include "app/ui/nav_keys.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/key_events.h"
#include "app/ui/test_support/headless_imgui.h"

namespace qn::ui {
namespace {

// A page with a menu that opens over it. What the page saw of the keys in the last frame, drawn
// after its menu as the library's covers are drawn after the menu bar.
class MenuOverPage : public ::testing::Test {
protected:
    void frame(ImGuiKey key = ImGuiKey_COUNT) {
        ImGuiIO& io = ImGui::GetIO();
        // Cleared before the key is fed, so input left from an earlier frame cannot count as a
        // press in this one.
        for (float& input : io.NavInputs) input = 0.0f;
        if (key != ImGuiKey_COUNT) imgui.pressKey(key);
        feedEnterAsActivate(io);
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("page");
            // Asked for inside the page's window because ImGui ties a popup's id to the window
            // that opens it; the request lasts one frame.
            if (openMenu) ImGui::OpenPopup("menu");
            openMenu = false;
            // Read before the menu is drawn, so a menu that its own item closes later in this
            // frame still counts as open here.
            menuOpen = ImGui::IsPopupOpen("menu");
            if (ImGui::BeginPopup("menu")) {
                menu = ImGui::GetCurrentWindow();
                if (ImGui::MenuItem("First-Run Checks...")) chosen = true;
                // ImGui reports the id of the last item submitted, so this has to follow the
                // MenuItem directly.
                item = ImGui::GetItemID();
                ImGui::EndPopup();
            }
            page = ImGui::GetCurrentWindow();
            pageFocused = ImGui::IsWindowFocused();
            accepted = acceptPressed();
            backed = backPressed();
            reached = keysReachCurrentWindow();
            ImGui::End();
        });
    }
    // Navigation on the menu's item, as the arrow keys leave it.
    void focusMenuItem() {
        // Writes ImGui's internal navigation state between frames. The menu must have been drawn
        // once before, or there is no window to point at and the assertion ends this helper.
        ImGuiContext& g = *GImGui;
        ASSERT_NE(menu, nullptr);
        g.NavWindow = menu;
        g.NavId = item;
        g.NavLayer = ImGuiNavLayer_Main;
        g.NavDisableHighlight = false;
    }

    HeadlessImGui imgui;
    bool openMenu = false;
    ImGuiWindow* page = nullptr;
    ImGuiWindow* menu = nullptr;
    ImGuiID item = 0;
    bool menuOpen = false;
    bool chosen = false, pageFocused = false, accepted = false, backed = false, reached = false;
};

TEST_F(MenuOverPage, EnterThatChoosesAMenuItemNeverReachesThePageItFocusesAgain) {
    frame();
    ImGui::FocusWindow(page);
    frame(ImGuiKey_Enter);
    EXPECT_TRUE(accepted && reached) << "Enter on the page with the focus is the page's";

    openMenu = true;
    frame();
    focusMenuItem();
    // A frame without a key, so that Enter arrives when navigation already rests on the item.
    frame();
    frame(ImGuiKey_Enter);
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(pageFocused) << "the menu gives the focus back in the frame it closes";
    EXPECT_FALSE(accepted) << "the menu took the Enter";
    EXPECT_FALSE(reached);

    frame();
    frame(ImGuiKey_Enter);
    EXPECT_TRUE(accepted && reached) << "the next Enter is the page's again";
}

TEST_F(MenuOverPage, EscapeThatClosesAMenuIsNotTheOnePagesBackOn) {
    frame();
    ImGui::FocusWindow(page);
    openMenu = true;
    frame();
    focusMenuItem();
    frame();
    frame(ImGuiKey_Escape);
    EXPECT_FALSE(menuOpen) << "Escape closed the menu";
    EXPECT_FALSE(backed) << "and is not the page's B too";
    frame();
    frame(ImGuiKey_Escape);
    EXPECT_TRUE(backed);
}

}  // namespace
}  // namespace qn::ui
