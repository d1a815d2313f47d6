#include "app/ui/widgets.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>
#include <vector>

#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/test_support/key_frames.h"

namespace qn::ui {
namespace {

TEST(TextField, TypingPastTheStringsCapacityGrowsItWithoutTruncation) {
    HeadlessImGui imgui;
    std::string text = "ab";
    text.shrink_to_fit();
    const size_t capacityBefore = text.capacity();
    auto draw = [&] {
        ImGui::Begin("fields");
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        inputText("Name", &text);
        ImGui::End();
    };
    imgui.frame(draw);
    imgui.frame(draw);
    imgui.pressKey(ImGuiKey_End);  // focusing selected the text; type after it instead
    imgui.frame(draw);
    const std::string typed(200, 'x');
    for (char c : typed) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
    imgui.frame(draw);
    EXPECT_EQ(text, "ab" + typed);
    EXPECT_GT(text.capacity(), capacityBefore);
    EXPECT_EQ(text.size(), std::char_traits<char>::length(text.c_str()));
}

TEST(TextField, ClearingTheFieldLeavesAnEmptyString) {
    HeadlessImGui imgui;
    std::string text = "Super Mario";
    auto draw = [&] {
        ImGui::Begin("fields");
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        inputTextWithHint("##search", "Search", &text);
        ImGui::End();
    };
    imgui.frame(draw);
    imgui.frame(draw);
    ImGui::GetIO().KeyCtrl = true;
    imgui.pressKey(ImGuiKey_A);
    imgui.frame(draw);
    ImGui::GetIO().KeyCtrl = false;
    imgui.pressKey(ImGuiKey_Delete);
    imgui.frame(draw);
    EXPECT_EQ(text, "");
}

// Letters typed on a field that has the keyboard's focus (its outline shows) but is not being
// edited start the editing with them on a search, whatever it holds ("fce" on the emulator search
// is typed, not dropped), and on a field still empty; a field that holds what the user wrote keeps
// it (a game's name is not replaced by a word meant for the search). A Space alone presses the
// field as it presses a button, and a shortcut types nothing.
TEST(TextField, TypingOnAFocusedFieldStartsEditingOnlyWhereNothingTheUserWroteIsReplaced) {
    struct Case {
        const char* what;
        bool search;
        std::string before;
        std::vector<std::string> typed;  // one entry per frame
        bool ctrl;
        std::string after;
    };
    const Case cases[] = {
        {"an empty search", true, "", {"f", "c", "e"}, false, "fce"},
        {"letters of one frame", true, "", {"fce"}, false, "fce"},
        {"a search with text: typing replaces it, as after Tab", true, "old", {"n", "e", "w"}, false, "new"},
        {"a Ctrl shortcut", true, "old", {"a"}, true, "old"},
        {"an empty field", false, "", {"n", "e", "w"}, false, "new"},
        {"a field with the user's text", false, "Advance Wars", {"z", "e", "l", "d", "a"}, false, "Advance Wars"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string first = "first", field = c.before;
        KeyFrames keys([&] {
            ImGui::Begin("fields");
            inputText("First", &first);
            if (c.search) {
                searchField("##search", "Search", &field, 0.0f);
            } else {
                inputTextWithHint("##name", "Name", &field);
            }
            ImGui::End();
        });
        keys.frames(2);
        keys.tap(ImGuiKey_DownArrow);  // the focus shows, on the first field, then the second
        keys.tap(ImGuiKey_DownArrow);
        ASSERT_FALSE(ImGui::GetIO().WantTextInput) << "the field is focused, not edited";
        for (const std::string& text : c.typed) {
            if (c.ctrl) ImGui::GetIO().KeyCtrl = true;
            keys.type(text, 1);
        }
        ImGui::GetIO().KeyCtrl = false;
        keys.frames(3);
        EXPECT_EQ(field, c.after);
        EXPECT_EQ(first, "first");
    }
}

// A search of its whole window (a file picker's address line) takes letters typed wherever the
// window's focus is, shown or not (after a click, on its first button), but not Alt's shortcuts,
// and not while another field of it is being edited; a plain search takes them only with its focus.
TEST(TextField, TypingAnywhereInAWindowStartsEditingItsSearch) {
    struct Case {
        const char* what;
        bool wholeWindow;
        bool editingOther;
        bool alt;
        std::string search;  // after "/usr" was typed
        std::string other;
    };
    const Case cases[] = {
        {"the window's search", true, false, false, "/usr", ""},
        {"Alt and letters", true, false, true, "/home/pat", ""},
        {"another field being edited", true, true, false, "/home/pat", "/usr"},
        {"a plain search without the focus", false, false, false, "/home/pat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string search = "/home/pat", other;
        bool up = false;
        KeyFrames keys([&] {
            ImGui::Begin("picker");
            up = ImGui::Button("Up") || up;
            if (c.wholeWindow) {
                windowSearchField("##path", "Path", &search, 0.0f);
            } else {
                searchField("##path", "Path", &search, 0.0f);
            }
            if (c.editingOther && ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
            inputText("Other", &other);
            ImGui::End();
        });
        keys.frames(2);
        if (c.alt) ImGui::GetIO().KeyAlt = true;
        keys.type("/usr", 1);
        ImGui::GetIO().KeyAlt = false;
        keys.frames(3);
        EXPECT_EQ(search, c.search);
        EXPECT_EQ(other, c.other);
        EXPECT_FALSE(up) << "a letter pressed the button";
    }
}

// Found in the box of a failed launch: the file's name broke after its full stop ("emulator-output."
// then "log."), where ImGui lets a line break. Text wraps at spaces only: the path stays whole on
// the next line; line breaks and the spaces that indent a line stay. Found again with a path wider
// than the box (a data folder deep in a long home): such a word starts a line and breaks after its
// slashes, so the file's name stays whole.
TEST(TextWrapped, LinesBreakAtSpacesOnlySoAFilesNameStaysWhole) {
    HeadlessImGui imgui;
    imgui.frame([] {
        const std::string head = "It wrote nothing. Its command line is in";
        const std::string path = "/home/you/.local/share/Quarn/emulator-output.log.";
        const float width = ImGui::CalcTextSize((head + " /home/you/.local/share/Quarn/emulator-output.").c_str()).x + 1.0f;
        const std::string text = head + " " + path;
        // ImGui alone breaks after the full stop inside the name.
        ImFont* font = ImGui::GetFont();
        const char* cut = font->CalcWordWrapPositionA(1.0f, text.c_str(), text.c_str() + text.size(), width);
        ASSERT_EQ(std::string(cut), "log.");
        EXPECT_EQ(brokenAtSpaces(text, width), head + "\n" + path);

        // Wider than the line, the path would break where ImGui breaks it: after the name's full stop.
        const float pathWidth = ImGui::CalcTextSize("/home/you/.local/share/Quarn/emulator-output.").x + 1.0f;
        const std::string deep = head + " " + path;
        cut = font->CalcWordWrapPositionA(1.0f, path.c_str(), path.c_str() + path.size(), pathWidth);
        ASSERT_EQ(std::string(cut), "log.");
        const std::string broken = brokenAtSpaces(deep, pathWidth);
        EXPECT_TRUE(broken.ends_with(" in\n/home/you/.local/share/Quarn/\nemulator-output.log.")) << broken;

        const float narrow = ImGui::CalcTextSize("one two").x + 1.0f;
        EXPECT_EQ(brokenAtSpaces("one two three /a/long/path/past/the/edge four", narrow),
                  "one two\nthree\n/a/\nlong/\npath/\npast/\nthe/\nedge\nfour");
        EXPECT_EQ(brokenAtSpaces("  /a/long/path/past/the/edge", narrow), "  /a/\nlong/\npath/\npast/\nthe/\nedge");
        EXPECT_EQ(brokenAtSpaces("Keyboard:\n  D-pad - move\n\nEnd", 1000.0f), "Keyboard:\n  D-pad - move\n\nEnd");
    });
}

// Found: cut labels lost their ellipsis (a cover's second title line, a long emulator name in the
// sidebar). A text wider than its room ends in one, cut at whole characters; a wrapped title that
// goes on past its lines ends its last with one; a label's id stays its own while it is cut.
TEST(TextFitted, ACutTextEndsInAnEllipsis) {
    HeadlessImGui imgui;
    imgui.frame([] {
        const auto width = [](const std::string& text) { return ImGui::CalcTextSize(text.c_str()).x; };
        const float room = width("Super Nintendo");
        const std::string cut = fittedText("Super Nintendo Entertainment System", room);
        EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026") << cut;
        EXPECT_LE(width(cut), room);
        EXPECT_EQ(cut.rfind("Super Ninten", 0), 0u) << cut;
        EXPECT_EQ(fittedText("SNES", room), "SNES");
        EXPECT_EQ(fittedText("\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9", width("\u00c9\u00c9\u00c9")).find("\xc3\u2026"),
                  std::string::npos)
            << "cut inside a character";

        const float cover = width("The Legend of");
        const std::vector<std::string> lines = wrappedLines("The Legend of Zelda: A Link to the Past", cover, 2);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "The Legend of");
        EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "\u2026") << lines[1];
        EXPECT_LE(width(lines[1]), cover);
        EXPECT_EQ(wrappedLines("Metroid", cover, 2), std::vector<std::string>{"Metroid"});

        EXPECT_EQ(fittedLabel("SNES##emu:snes", room), "SNES##emu:snes");
        const std::string label = fittedLabel("Super Nintendo Entertainment System##emu:snes", room);
        EXPECT_EQ(label.substr(label.find("###")), "###Super Nintendo Entertainment System##emu:snes");
    });
}

// The box around the vertices of one colour that a drawing added to the window's draw list.
struct Drawn {
    ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
    bool any() const { return min.x <= max.x; }
};
Drawn drawnIn(const ImDrawList& list, int from, ImU32 colour) {
    Drawn box;
    for (int i = from; i < list.VtxBuffer.Size; ++i) {
        const ImDrawVert& v = list.VtxBuffer[i];
        if (v.col != colour) continue;
        box.min = ImVec2(std::min(box.min.x, v.pos.x), std::min(box.min.y, v.pos.y));
        box.max = ImVec2(std::max(box.max.x, v.pos.x), std::max(box.max.y, v.pos.y));
    }
    return box;
}

TEST(SliderWithValueBeside, TheValueNeverLiesUnderTheGrabNorMovesTheSlider) {
    HeadlessImGui imgui;
    float sliderLeft = -1.0f;
    for (float width : {90.0f, 99.0f, 150.0f, 320.0f}) {
        SCOPED_TRACE(width);
        imgui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(600.0f, 100.0f));
            ImGui::Begin("bar");
            ImGui::Button("In several folders");
            ImGui::SameLine();
            ImDrawList& list = *ImGui::GetWindowDrawList();
            const int from = list.VtxBuffer.Size;
            sliderWithValueBeside("##coversize", &width, 90.0f, 320.0f, "Cover %.0f", 140.0f);
            const ImVec2 slider = ImGui::GetItemRectMin(), sliderEnd = ImGui::GetItemRectMax();
            const Drawn text = drawnIn(list, from, ImGui::GetColorU32(ImGuiCol_Text));
            const Drawn grab = drawnIn(list, from, ImGui::GetColorU32(ImGuiCol_SliderGrab));
            EXPECT_TRUE(text.any() && grab.any());
            EXPECT_LT(text.max.x, slider.x) << "the value reads left of the slider";
            EXPECT_LT(text.max.x, grab.min.x) << "and the grab never covers it";
            EXPECT_GE(grab.min.x, slider.x);
            EXPECT_LE(grab.max.x, sliderEnd.x);
            if (sliderLeft < 0.0f) sliderLeft = slider.x;
            EXPECT_EQ(slider.x, sliderLeft) << "the slider keeps its place whatever the value's width";
            EXPECT_FLOAT_EQ(sliderEnd.x - slider.x, 140.0f);
            ImGui::End();
        });
    }
}

}  // namespace
}  // namespace qn::ui
