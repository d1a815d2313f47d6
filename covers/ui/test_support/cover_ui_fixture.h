#pragma once
// Test support for the cover screens: the scrape fixture's real library file, loopback services and
// keyring lock, with the screens' state, the console-choice queue and the message queue fresh for
// each test, and headless frames with clicks on items named by window and ID. Jobs the screens
// start have ended before the next test begins.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <string>

#include "app/ui/messages.h"
#include "covers/cover_jobs.h"
#include "covers/test_support/scrape_test_fixture.h"
#include "covers/ui/cover_art_panel.h"
#include "covers/ui/cover_search_window.h"
#include "foundation/contracts.h"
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
        EXPECT_TRUE(coverJobsEnded()) << "a cover job outlived the test";
        assertUiThread();  // the test's thread is the UI thread
        ui::runMainThreadTasks();  // what the jobs posted
        forgetScreens();
        ScrapeTest::TearDown();
    }

    static void forgetScreens() {
        assertUiThread();
        coverPanelState() = CoverPanelState{};
        coverSearchState() = CoverSearchState{};
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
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
        bool found = false;
        const std::string text = ui.clickItem(windowName.c_str(), id, &found);
        EXPECT_TRUE(found) << "the item was not drawn in " << windowName;
        return text;
    }

    // What each test draws, set before its first frame.
    std::function<void()> draw = [] {};
    HeadlessUi ui{[this] { draw(); }};
};

}  // namespace qn::test
