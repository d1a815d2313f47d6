#include "app/ui/key_events.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <string>
#include <vector>

#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/messages.h"
#include "foundation/task_queue.h"

namespace qn::ui {
namespace {

KeyEvent key(int index, bool down, KeyModifiers modifiers = {}) {
    KeyEvent event;
    event.key = index;
    event.down = down;
    event.modifiers = modifiers;
    return event;
}

KeyEvent text(const char* typed) {
    KeyEvent event;
    event.text = typed;
    return event;
}

// What ImGui sees in each frame: the keys down and the text typed.
std::string frameSeen(const ImGuiIO& io) {
    std::string seen;
    for (int k : {ImGuiKey_Escape, ImGuiKey_Enter, ImGuiKey_A, ImGuiKey_C, ImGuiKey_Tab}) {
        if (io.KeysDown[k]) seen += "k" + std::to_string(k) + " ";
    }
    if (io.KeyShift) seen += "shift ";
    for (ImWchar c : io.InputQueueCharacters) seen += static_cast<char>(c);
    return seen;
}

TEST(KeyEventQueue, EveryPressIsSeenDownForAFrameInTheOrderItCame) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;          // all arrive between two frames
        std::vector<std::string> framesSeen;   // what each following frame sees
    };
    const std::string esc = "k" + std::to_string(ImGuiKey_Escape) + " ";
    const std::string a = "k" + std::to_string(ImGuiKey_A) + " ";
    const std::string c = "k" + std::to_string(ImGuiKey_C) + " ";
    const std::string tab = "k" + std::to_string(ImGuiKey_Tab) + " ";
    const Case cases[] = {
        {"a quick tap", {key(ImGuiKey_Escape, true), key(ImGuiKey_Escape, false)}, {esc, ""}},
        {"typing keeps the text beside its keys",
         {key(ImGuiKey_A, true), text("a"), key(ImGuiKey_A, false), key(ImGuiKey_C, true), text("c"),
          key(ImGuiKey_C, false)},
         {a + "a", c + "c", ""}},
        {"key repeat changes nothing and waits for nothing",
         {key(ImGuiKey_A, true), key(ImGuiKey_A, true), key(ImGuiKey_A, true), key(ImGuiKey_A, false)},
         {a, ""}},
        {"modifiers as they were with the key",
         {key(ImGuiKey_Tab, true, {true, false, false, false}), key(ImGuiKey_Tab, false, {true, false, false, false}),
          key(ImGuiKey_Tab, true), key(ImGuiKey_Tab, false)},
         {tab + "shift ", "shift ", tab, ""}},
        {"two keys at once, then both let go", {key(ImGuiKey_A, true), key(ImGuiKey_C, true), key(ImGuiKey_A, false),
                                                  key(ImGuiKey_C, false)},
         {a + c, ""}},
    };
    for (const Case& test : cases) {
        HeadlessImGui imgui;
        ImGuiIO& io = ImGui::GetIO();
        KeyEventQueue queue;
        for (const KeyEvent& event : test.events) queue.push(event);
        for (size_t f = 0; f < test.framesSeen.size(); ++f) {
            queue.apply(io);
            EXPECT_EQ(frameSeen(io), test.framesSeen[f]) << test.what << ", frame " << f;
            imgui.frame([] {});
        }
        EXPECT_TRUE(queue.empty()) << test.what;
    }
}

// The message boxes through the queue, as the frame loop feeds them: a tap of Escape or Enter that
// came and went between two frames still answers the message.
TEST(KeyEventQueue, QuickTapsAnswerTheMessageBoxes) {
    struct Case {
        const char* what;
        bool withAction;
        ImGuiKey key;
        bool actionRuns;
    };
    const Case cases[] = {
        {"Escape closes an ordinary message", false, ImGuiKey_Escape, false},
        {"Enter presses its focused OK", false, ImGuiKey_Enter, false},
        {"Escape on a confirmation is Cancel", true, ImGuiKey_Escape, false},
    };
    for (const Case& c : cases) {
        HeadlessImGui imgui;
        ImGuiIO& io = ImGui::GetIO();
        while (!queuedMessages().empty()) answerFrontMessage(MessageAnswer::Ok);
        bool ran = false;
        if (c.withAction) {
            showAction("Remove", "Remove it?", "Remove", [&] { ran = true; }, true);
        } else {
            showMessage("Scan Paths", "Added 3 game(s).");
        }
        KeyEventQueue queue;
        auto frame = [&] {
            runMainThreadTasks();
            queue.apply(io);
            feedEnterAsActivate(io);
            imgui.frame([] { drawMessages(); });
        };
        for (int i = 0; i < 3; ++i) frame();
        ASSERT_EQ(queuedMessages().size(), 1u) << c.what;
        queue.push(key(c.key, true));
        queue.push(key(c.key, false));
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_TRUE(queuedMessages().empty()) << c.what;
        EXPECT_EQ(ran, c.actionRuns) << c.what;
    }
}

}  // namespace
}  // namespace qn::ui
