#pragma once
// Test support for the cover screens: the scrape fixture's real library file, loopback services and
// keyring lock, with the screens' state, the console-choice queue and the message queue fresh for
// each test, and headless frames with clicks on items named by window and ID. Jobs the screens
// start have ended before the next test begins.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdio>
#include <functional>
#include <string>

#include "app/ui/messages.h"
#include "covers/cover_jobs.h"
#include "covers/test_support/scrape_test_fixture.h"
#include "covers/ui/cover_art_panel.h"
#include "covers/ui/cover_search_window.h"
#include "foundation/status.h"
#include "testing/ui/headless_ui.h"

namespace qn::test {

// The child region of the window, by the name it was begun with ("" while the window is unknown).
inline std::string childWindowName(const std::string& parent, const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(parent.c_str());
    if (window == nullptr) return "";
    char title[512];
    std::snprintf(title, sizeof title, "%s/%s_%08X", window->Name, name, ImHashStr(name, 0, window->ID));
    return title;
}

// The state around the screens: fresh for each test, and no job of theirs left running after it.
class CoverScreensTest : public ScrapeTest {
protected:
    void SetUp() override {
        ScrapeTest::SetUp();
        forgetScreens();
    }
    void TearDown() override {
        media.release();
        api.release();
        EXPECT_TRUE(covers::waitForCoverJobsForTesting(std::chrono::seconds(20))) << "a cover job outlived the test";
        ui::runMainThreadTasks();  // what the jobs posted
        forgetScreens();
        ScrapeTest::TearDown();
    }

    static void forgetScreens() {
        coverPanelState() = CoverPanelState{};
        coverSearchState() = CoverSearchState{};
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
    }

    static bool statusShown(const std::string& text) {
        return eventually([&] {
            for (const StatusMessage& message : recentStatus()) {
                if (message.text == text) return true;
            }
            return false;
        });
    }

    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// Headless frames of the screens, with clicks on items named by window and ID.
class CoverUiTest : public CoverScreensTest {
protected:
    static std::string child(const std::string& parent, const char* name) { return childWindowName(parent, name); }

    // The item of card `index` of a card grid drawn in the window (the thumbnail is "##thumb").
    static ImGuiID cardItem(const std::string& window, int index, const char* label) {
        ImGuiWindow* grid = ImGui::FindWindowByName(window.c_str());
        if (grid == nullptr) return 0;
        const ImGuiID card = ImHashData(&index, sizeof index, grid->ID);
        return ImHashStr(label, 0, card);
    }

    // Clicks the item with the mouse as HeadlessUi::click does, for items under numbered ID scopes;
    // the text of the frame after the release.
    std::string clickItem(const std::string& windowName, ImGuiID id) {
        ui.frame();
        ImGuiWindow* window = ImGui::FindWindowByName(windowName.c_str());
        EXPECT_NE(window, nullptr) << windowName;
        if (window == nullptr || id == 0) return ui.frame();
        ImGuiContext& g = *GImGui;
        ImGui::FocusWindow(window);
        g.NavWindow = window;
        g.NavId = id;
        g.NavLayer = ImGuiNavLayer_Main;
        g.NavInitRequest = false;
        g.NavInitResultId = 0;
        window->NavRectRel[ImGuiNavLayer_Main] = ImRect();
        ui.frame();
        const ImRect rect = window->NavRectRel[ImGuiNavLayer_Main];
        g.NavId = 0;
        EXPECT_GT(rect.GetWidth(), 0.0f) << "the item was not drawn";
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(window->DC.CursorStartPos.x + (rect.Min.x + rect.Max.x) / 2,
                             window->DC.CursorStartPos.y + (rect.Min.y + rect.Max.y) / 2);
        ui.frame();
        io.MouseDown[0] = true;
        ui.frame();
        io.MouseDown[0] = false;
        const std::string text = ui.frame();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return text;
    }

    // What each test draws, set before its first frame.
    std::function<void()> draw = [] {};
    HeadlessUi ui{[this] { draw(); }};
};

}  // namespace qn::test
