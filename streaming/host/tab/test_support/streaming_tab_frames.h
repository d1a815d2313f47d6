#pragma once
// Test support for the Streaming tab: the page drawn in headless ImGui frames the way the frame
// loop draws it (the UI-thread tasks first), on a clock the test moves, with the drawn text read
// back and controls clicked with the mouse where ImGui placed them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/test_support/headless_mouse.h"
#include "app/ui/messages.h"
#include "foundation/contracts.h"
#include "foundation/settings.h"
#include "foundation/task_queue.h"
#include "streaming/host/tab/streaming_tab.h"
#include "streaming/host/tab/streaming_tab_state.h"
#include "testing/temp_dir.h"

namespace qn::test {

inline std::string clipboardText;

class StreamingTabFrames : public ::testing::Test {
protected:
    // The test's thread is the UI thread: it draws the page and runs the tasks posted to it.
    void SetUp() override {
        assertUiThread();
        clearSettings();
        streamingTabState() = StreamingTabState{};
        streamingTabState().clock = [this] { return now; };
        clearMessages();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1600.0f, 1400.0f);
        io.SetClipboardTextFn = [](void*, const char* text) { clipboardText = text; };
        clipboardText.clear();
    }
    void TearDown() override {
        clearMessages();
        clearSettings();
    }

    static void clearSettings() {
        for (const char* key :
             {"Streaming.MaxHeight", "Streaming.BitrateMbps", "Streaming.LastJoinHost", "Streaming.JoinSeat"}) {
            Settings::instance().remove(key);
        }
    }
    static void clearMessages() {
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
    }

    StreamingTabState& state() {
        assertUiThread();
        return streamingTabState();
    }

    // One frame as the frame loop makes it: the posted tasks, then the page in a window as large as
    // the display. Returns the text the frame drew (up to the first pop-up drawn, which ends it).
    std::string frame() {
        std::string text;
        imgui.frame([&] {
            assertUiThread();
            ui::runMainThreadTasks();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            std::remove(logFile.c_str());
            ImGui::LogToFile(0, logFile.c_str());  // tree nodes as the user sees them, not opened for the log
            drawStreamingTab();
            if (GImGui->LogEnabled) ImGui::LogFinish();
            ImGui::End();
            std::ifstream in(logFile);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
        return text;
    }

    // The child region of the window, by the name it was begun with.
    static ImGuiWindow* child(ImGuiWindow* parent, const char* name) {
        if (parent == nullptr) return nullptr;
        char title[256];
        std::snprintf(title, sizeof title, "%s/%s_%08X", parent->Name, name, ImHashStr(name, 0, parent->ID));
        return ImGui::FindWindowByName(title);
    }
    ImGuiWindow* page() { return ImGui::FindWindowByName("page"); }
    // The host column's controls, which scroll above its Activity box.
    ImGuiWindow* hostColumn() { return child(child(child(page(), "streaming"), "host"), "controls"); }
    ImGuiWindow* joinColumn() { return child(child(page(), "streaming"), "join"); }
    // The open combo's list.
    static ImGuiWindow* comboList() { return ImGui::FindWindowByName("##Combo_00"); }

    // The id of an item inside nested ID scopes of the window: {scope, ..., label}.
    static ImGuiID idIn(ImGuiWindow* window, std::initializer_list<std::string> path) {
        ImGuiID id = window != nullptr ? window->ID : 0;
        for (const std::string& part : path) id = ImHashStr(part.c_str(), 0, id);
        return id;
    }
    // The id of a table inside the window; items of its rows hang below it.
    static ImGuiID tableIn(ImGuiWindow* window, const char* name) { return idIn(window, {name}); }

    // Clicks the item with the mouse; returns the text of the frame after the click.
    std::string click(ImGuiWindow* window, ImGuiID id) {
        EXPECT_NE(window, nullptr);
        if (window == nullptr) return "";
        // Two frames each time: a table places an item that navigation just landed on one frame
        // late, and the mouse must go where the item is.
        ui::pointMouseAt(window, id, [this] {
            frame();
            return frame();
        });
        ui::pressMouse([this] { return frame(); });
        ui::moveMouseAway();
        return frame();
    }
    std::string click(ImGuiWindow* window, std::initializer_list<std::string> path) {
        return click(window, idIn(window, path));
    }
    // Opens the combo and picks an item of its list: one drawn as a selectable under the path, or
    // one of ImGui::Combo's items, which it numbers with int ids.
    std::string pick(ImGuiWindow* window, ImGuiID combo, std::initializer_list<std::string> itemPath) {
        click(window, combo);
        EXPECT_NE(comboList(), nullptr) << "the combo did not open";
        return click(comboList(), itemPath);
    }
    std::string pickNumbered(ImGuiWindow* window, ImGuiID combo, int index, const char* label) {
        click(window, combo);
        ImGuiWindow* list = comboList();
        EXPECT_NE(list, nullptr) << "the combo did not open";
        if (list == nullptr) return "";
        return click(list, ImHashStr(label, 0, ImHashData(&index, sizeof index, list->ID)));
    }

    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    double now = 1700000000.0;  // a Tuesday, 22:13:20 UTC
    ui::HeadlessImGui imgui;
    TempDir logDir{"quarn-tab-log"};
    std::string logFile = logDir.file("frame.txt");
};

}  // namespace qn::test
