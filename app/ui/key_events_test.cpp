#include "app/ui/key_events.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <string>
#include <vector>

#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/messages.h"
#include "app/ui/widgets.h"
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
    const std::pair<int, const char*> named[] = {{SDL_SCANCODE_LCTRL, "ctrl-key"}, {SDL_SCANCODE_LALT, "alt-key"},
                                                 {ImGuiKey_Backspace, "backspace"}, {ImGuiKey_DownArrow, "down"}};
    for (const auto& [k, name] : named) {
        if (io.KeysDown[k]) seen += std::string(name) + " ";
    }
    if (io.KeyShift) seen += "shift ";
    if (io.KeyCtrl) seen += "ctrl ";
    if (io.KeyAlt) seen += "alt ";
    for (ImWchar c : io.InputQueueCharacters) seen += static_cast<char>(c);
    return seen;
}

// The events, all arrived between two frames, through a queue: what each following frame sees
// (`seen`) is `framesSeen`, and nothing is left.
template <typename Seen>
void expectFrames(const char* what, const std::vector<KeyEvent>& events, const std::vector<std::string>& framesSeen,
                  Seen&& seen) {
    HeadlessImGui imgui;
    ImGuiIO& io = ImGui::GetIO();
    KeyEventQueue queue;
    for (const KeyEvent& event : events) queue.push(event);
    for (size_t f = 0; f < framesSeen.size(); ++f) {
        // As the backend reads it: the pointer where it is now.
        io.MousePos = ImVec2(5, 5);
        queue.apply(io);
        EXPECT_EQ(seen(io), framesSeen[f]) << what << ", frame " << f;
        imgui.frame([] {});
    }
    EXPECT_TRUE(queue.empty()) << what;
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
    const KeyModifiers ctrl{false, true, false, false};
    const KeyModifiers alt{false, false, true, false};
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
        {"Ctrl+A comes with Ctrl held, and the Backspace after it without",
         {key(SDL_SCANCODE_LCTRL, true, ctrl), key(ImGuiKey_A, true, ctrl), key(ImGuiKey_A, false, ctrl),
          key(SDL_SCANCODE_LCTRL, false), key(ImGuiKey_Backspace, true), key(ImGuiKey_Backspace, false)},
         {"ctrl-key ctrl ", a + "ctrl-key ctrl ", "ctrl-key ctrl ", "", "backspace ", ""}},
        {"letting go of Alt has its frame before Enter arrives",
         {key(SDL_SCANCODE_LALT, true, alt), key(SDL_SCANCODE_LALT, false), key(ImGuiKey_Enter, true),
          key(ImGuiKey_Enter, false)},
         {"alt-key alt ", "", "k" + std::to_string(ImGuiKey_Enter) + " ", ""}},
        {"a release that has come is not held back behind another key's",
         {key(ImGuiKey_DownArrow, true), key(ImGuiKey_A, true), key(ImGuiKey_A, false), key(ImGuiKey_A, true),
          key(ImGuiKey_DownArrow, false), key(ImGuiKey_A, false)},
         {a + "down ", "", a, ""}},
    };
    for (const Case& test : cases) expectFrames(test.what, test.events, test.framesSeen, frameSeen);
}

// A window that runs frames of its own inside a frame of another (the file picker) takes what was
// typed there: the text that frame was given first, then the keys still waiting, in their order;
// nothing of it is left for the other window.
TEST(KeyEventQueue, AWindowRunInsideAFrameTakesOverWhatWaits) {
    HeadlessImGui imgui;
    ImGuiIO& io = ImGui::GetIO();
    KeyEventQueue outer;
    for (const KeyEvent& event : {key(ImGuiKey_A, true), text("a"), key(ImGuiKey_A, false), key(ImGuiKey_C, true),
                                  text("c"), key(ImGuiKey_C, false)}) {
        outer.push(event);
    }
    KeyEventQueue inner;
    inner.takeOver(outer, "/u");
    EXPECT_TRUE(outer.empty());
    std::vector<std::string> seen;
    while (!inner.empty()) {
        inner.apply(io);
        seen.push_back(frameSeen(io));
        imgui.frame([] {});
    }
    const std::string a = "k" + std::to_string(ImGuiKey_A) + " ";
    const std::string c = "k" + std::to_string(ImGuiKey_C) + " ";
    EXPECT_EQ(seen, (std::vector<std::string>{a + "/ua", c + "c", ""}));
}

KeyEvent pointerEvent(PointerChange change, float x, float y) {
    KeyEvent event;
    event.pointer = change;
    event.x = x;
    event.y = y;
    return event;
}

KeyEvent button(bool down, float x, float y) {
    KeyEvent event = pointerEvent(PointerChange::button, x, y);
    event.down = down;
    return event;
}

KeyEvent wheel(float notches, float x, float y) {
    KeyEvent event = pointerEvent(PointerChange::wheel, x, y);
    event.wheelY = notches;
    return event;
}

// The keys, typed text and the pointer as ImGui sees them in a frame.
std::string framePointerSeen(const ImGuiIO& io) {
    std::string seen = frameSeen(io);
    if (io.MouseDown[0]) seen += "L ";
    if (io.MouseWheel != 0.0f) seen += "wheel ";
    seen += "@" + std::to_string(static_cast<int>(io.MousePos.x)) + ",";
    seen += std::to_string(static_cast<int>(io.MousePos.y));
    return seen;
}

// Keys, text and clicks that all came between two frames reach ImGui in the order they came: a
// click after typing waits until all of it is handed over, shares no frame with keys or text, and
// is read where it was made, whatever came after it; the pointer is read where it is while
// nothing of it waits.
TEST(KeyEventQueue, ClicksTakeTheirTurnAmongTheKeys) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        std::vector<std::string> framesSeen;
    };
    const std::string a = "k" + std::to_string(ImGuiKey_A) + " ";
    const std::string c = "k" + std::to_string(ImGuiKey_C) + " ";
    const Case cases[] = {
        {"typed, then a click, then typed again",
         {key(ImGuiKey_A, true), text("a"), key(ImGuiKey_A, false), key(ImGuiKey_C, true), text("c"),
          key(ImGuiKey_C, false), button(true, 50, 60), button(false, 50, 60), text("x")},
         {a + "a@5,5", c + "c@5,5", "@5,5", "L @50,60", "@50,60", "x@5,5"}},
        {"text alone, then a click",
         {text("ab"), text("cd"), button(true, 50, 60), button(false, 50, 60)},
         {"abcd@5,5", "L @50,60", "@50,60", "@5,5"}},
        {"a click, then typed: the text waits for the click's own frame to pass",
         {button(true, 50, 60), text("x"), button(false, 50, 60), key(ImGuiKey_A, true)},
         {"L @50,60", "xL @50,60", "@50,60", a + "@5,5"}},
        {"the pointer moved on after the press is read after it",
         {button(true, 50, 60), pointerEvent(PointerChange::moved, 70, 80), pointerEvent(PointerChange::moved, 90, 99),
          button(false, 90, 99)},
         {"L @50,60", "@90,99", "@5,5"}},
        {"the wheel turned after a click scrolls after it", {button(true, 50, 60), wheel(1, 50, 60)},
         {"L @50,60", "L wheel @50,60", "L @5,5"}},
        {"a move with nothing of the pointer waiting is read live",
         {pointerEvent(PointerChange::moved, 70, 80), text("q")},
         {"q@5,5"}},
    };
    for (const Case& test : cases) expectFrames(test.what, test.events, test.framesSeen, framePointerSeen);
}

// The same with real fields: letters typed into one field, then a click on another and more
// letters, all between two frames (as on a loaded machine, where one frame takes longer than the
// typing): each letter ends up in the field that had the focus when it was typed.
TEST(KeyEventQueue, LettersTypedBeforeAClickStayInTheFieldTheyWereTypedIn) {
    HeadlessImGui imgui;
    ImGuiIO& io = ImGui::GetIO();
    KeyEventQueue queue;
    std::string search, name;
    ImVec2 searchAt, nameAt;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("form", nullptr, ImGuiWindowFlags_NoDecoration);
        inputText("Display name", &name, 0, 300);
        nameAt = ImVec2(ImGui::GetItemRectMin().x + 20, ImGui::GetItemRectMin().y + 4);
        inputText("Search", &search, 0, 300);
        searchAt = ImVec2(ImGui::GetItemRectMin().x + 20, ImGui::GetItemRectMin().y + 4);
        ImGui::End();
    };
    const auto frame = [&] {
        io.MousePos = nameAt;  // the pointer rests where it clicked last
        queue.apply(io);
        imgui.frame(draw);
    };
    const auto typeLetters = [&](const std::string& letters) {
        for (const char letter : letters) {
            const int k = 300 + (letter - 'a');  // a key of its own for each letter, none ImGui acts on
            queue.push(key(k, true));
            queue.push(text(std::string(1, letter).c_str()));
            queue.push(key(k, false));
        }
    };
    for (int i = 0; i < 2; ++i) frame();
    queue.push(button(true, searchAt.x, searchAt.y));
    queue.push(button(false, searchAt.x, searchAt.y));
    typeLetters("abcabcabc");
    queue.push(button(true, nameAt.x, nameAt.y));
    queue.push(button(false, nameAt.x, nameAt.y));
    typeLetters("cab");
    for (int i = 0; i < 60 && !queue.empty(); ++i) frame();
    EXPECT_TRUE(queue.empty());
    frame();
    EXPECT_EQ(search, "abcabcabc");
    EXPECT_EQ(name, "cab");
}

// The window lost the keyboard: the keys and text still waiting are dropped, the click made in it
// before still acts. A window run inside another's frame takes the clicks that wait with the keys.
TEST(KeyEventQueue, ClicksOutliveALostKeyboardAndMoveWithTheKeys) {
    HeadlessImGui imgui;
    ImGuiIO& io = ImGui::GetIO();
    KeyEventQueue queue;
    for (const KeyEvent& event : {text("a"), button(true, 10, 20), text("b"), button(false, 10, 20)}) queue.push(event);
    KeyEventQueue inner;
    inner.takeOver(queue, "");
    EXPECT_TRUE(queue.empty());
    inner.hold(io);
    EXPECT_FALSE(io.MouseDown[0]) << "a frame that takes nothing takes no click either";
    inner.clear();
    std::vector<std::string> seen;
    for (int f = 0; f < 3; ++f) {
        io.MousePos = ImVec2(5, 5);
        inner.apply(io);
        seen.push_back(framePointerSeen(io));
        imgui.frame([] {});
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"L @10,20", "@10,20", "@5,5"}));
}

// One press of Down in a list, with frames as slow as a loaded PC draws them: the rows it moves
// follow how long the key was really held (ImGui's navigation repeats after 0.198 s), never how
// long the frames took. Times in seconds, on the queue's clock.
TEST(KeyEventQueue, KeyRepeatFollowsHowLongTheKeyWasReallyHeld) {
    struct Timed {
        double at;
        std::vector<KeyEvent> events;  // arrive just before the frame at `at`
    };
    struct Case {
        const char* what;
        std::vector<Timed> frames;
        int rowsMoved;
    };
    const auto down = [](int k, bool isDown, double time) {
        KeyEvent event = key(k, isDown);
        event.time = time;
        return event;
    };
    const int arrow = ImGuiKey_DownArrow, other = ImGuiKey_A;
    const Case cases[] = {
        {"a short press whose release waited behind another key's taps, over a long frame",
         {{0.01, {down(arrow, true, 0.00)}},
          {0.60, {down(other, true, 0.02), down(other, false, 0.03), down(other, true, 0.04), down(arrow, false, 0.08)}},
          {0.61, {}},
          {0.62, {}}},
         1},
        {"a press held through a long frame is held", {{0.01, {down(arrow, true, 0.00)}}, {0.60, {}}, {0.61, {down(arrow, false, 0.605)}}}, 2},
        {"a press read late, after a long frame, is timed from when it was made",
         {{0.30, {down(arrow, true, 0.00)}}, {0.31, {}}, {0.32, {down(arrow, false, 0.315)}}},
         2},
        {"a tap over many quick frames moves one row",
         {{0.01, {down(arrow, true, 0.00)}}, {0.03, {}}, {0.05, {}}, {0.07, {down(arrow, false, 0.06)}}, {0.09, {}}},
         1},
    };
    for (const Case& c : cases) {
        HeadlessImGui imgui;
        ImGuiIO& io = ImGui::GetIO();
        double now = 0.0;
        KeyEventQueue queue([&now] { return now; });
        int focused = -1;
        bool first = true;
        const auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(400.0f, 780.0f));
            ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
            for (int row = 0; row < 20; ++row) {
                ImGui::Selectable(("row " + std::to_string(row)).c_str());
                if (first && row == 0) restoreNavFocus();
                if (ImGui::IsItemFocused()) focused = row;
            }
            ImGui::End();
            first = false;
        };
        for (int i = 0; i < 3; ++i) imgui.frame(draw);
        ASSERT_EQ(focused, 0) << c.what;
        double last = 0.0;
        for (const Timed& frame : c.frames) {
            for (const KeyEvent& event : frame.events) queue.push(event);
            now = frame.at;
            io.DeltaTime = static_cast<float>(std::max(frame.at - last, 0.001));
            last = frame.at;
            queue.apply(io);
            imgui.frame(draw);
        }
        io.DeltaTime = 0.01f;
        for (int i = 0; i < 3; ++i) {
            now += 0.01;
            queue.apply(io);
            imgui.frame(draw);
        }
        EXPECT_EQ(focused, c.rowsMoved) << c.what;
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
