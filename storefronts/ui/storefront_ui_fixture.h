#pragma once
// Test support for the storefront page and sign-in windows in headless ImGui frames: each frame
// first runs the UI-thread tasks as the frame loop does and returns the text it drew; clicks go to
// an item named by the chain of IDs from its window; the sign-in tasks run on threads the fixture
// joins, so none outlives the test or posts into the next one. Holds the keyring lock and starts
// with no store account, popup, notice or recorded import.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/headless_imgui.h"
#include "app/ui/messages.h"
#include "app/ui/task_queue.h"
#include "storefronts/test_support/store_accounts.h"
#include "storefronts/ui/import_starter.h"
#include "storefronts/ui/sign_in_state.h"
#include "storefronts/ui/sign_in_tasks.h"
#include "testing/eventually.h"

namespace qn::test {

// Headless frames of a drawing, with clicks and typing as a user would do them.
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
        ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        ImGuiContext& g = *GImGui;
        const ImGuiID id = itemId(windowName, path);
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

// The fixture of the page and window tests: the keyring lock, no store account, closed windows,
// no notice; sign-in tasks on joined threads and imports counted instead of started.
class StorefrontUiTest : public StoreAccountsTest {
protected:
    void SetUp() override {
        StoreAccountsTest::SetUp();
        forgetWindows();
        setSteamPollIntervalForTesting(0.02);
        setSignInJobStarterForTesting([this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(tasksMutex);
            tasks.emplace_back(std::move(task));
        });
        storefronts::setImportStarter([this] { ++imports; });
    }

    void TearDown() override {
        steamSignInGeneration.fetch_add(1);  // ends the polling loops at their next check
        joinTasks();
        setSignInJobStarterForTesting(nullptr);
        setSteamPollIntervalForTesting(5.0);
        storefronts::setImportStarter(nullptr);
        forgetWindows();
        StoreAccountsTest::TearDown();
    }

    void joinTasks() {
        for (;;) {
            std::vector<std::thread> running;
            {
                std::lock_guard<std::mutex> lock(tasksMutex);
                running.swap(tasks);
            }
            if (running.empty()) return;
            for (std::thread& task : running) task.join();
        }
    }

    // Closed windows, no notice, nothing queued for the UI thread, no message showing.
    static void forgetWindows() {
        ui::runMainThreadTasks();
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Ok);
        steamSignInPopup() = SteamSignInPopup{};
        pasteSignInPopup() = PasteSignInPopup{};
        storefrontNotice().clear();
    }

    int imports = 0;
    std::mutex tasksMutex;
    std::vector<std::thread> tasks;
};

}  // namespace qn::test
