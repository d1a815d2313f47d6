#include "app/ui/shown_text.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "app/ui/test_support/headless_imgui.h"

namespace qn::ui {
namespace {

// What a frame draws reads back as its text: a line for each line of the window, and for each of
// two buttons side by side, a wrapped text a line for each of its lines, a text cut through its
// first and last letters whole; the frames of the buttons and the separator read as nothing.
TEST(ShownText, AFrameReadsBackAsTheTextItDrew) {
    HeadlessImGui imgui;
    std::string shown;
    imgui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("window", nullptr, ImGuiWindowFlags_NoTitleBar);
        ImGui::TextUnformatted("Join at 10.77.0.1.");
        ImGui::Button("Pair");
        ImGui::SameLine();
        ImGui::Button("Ignore");
        ImGui::Separator();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::CalcTextSize("one two three").x + 2.0f);
        ImGui::TextUnformatted("one two three four five");
        ImGui::PopTextWrapPos();
        // Cut through its first and last letters, as a title clipped to its band.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::CalcTextSize("Wide title").x;
        const float letter = ImGui::CalcTextSize("W").x;
        const ImVec4 clip(at.x + letter * 0.4f, at.y, at.x + width - 2.0f, at.y + 100.0f);
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, IM_COL32_WHITE, "Wide title",
                                            nullptr, 0.0f, &clip);
        ImGui::End();
    });
    const std::vector<ShownLine> lines = shownLines(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts);
    std::string text;
    for (const ShownLine& line : lines) text += line.text + "\n";
    EXPECT_EQ(text, "Join at 10.77.0.1.\nPair\nIgnore\none two three\nfour five\nWide title\n");
    // Where each stands: the first at the window's padding, each line below the one before (or
    // beside it).
    ASSERT_EQ(lines.size(), 6u);
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    EXPECT_NEAR(lines[0].left, padding.x, 1.0f);
    EXPECT_NEAR(lines[0].top, padding.y, 2.0f);
    EXPECT_NEAR(lines[0].right - lines[0].left, ImGui::CalcTextSize("Join at 10.77.0.1.").x, 1.0f);
    EXPECT_GT(lines[2].left, lines[1].right);
    for (size_t i = 2; i < lines.size(); ++i) EXPECT_GE(lines[i].top, lines[i - 2].bottom) << i;
}

// A wrapped text scrolled in a child window: its lines above and below the window are drawn (and
// cut by the window's clip rectangle) but not shown.
TEST(ShownText, LinesScrolledOutOfAWindowAreNotShown) {
    HeadlessImGui imgui;
    const auto draw = [](bool scroll) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("window", nullptr, ImGuiWindowFlags_NoTitleBar);
        const float line = ImGui::GetTextLineHeight();
        ImGui::BeginChild("body", ImVec2(0.0f, line * 2.0f + 1.0f));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted("first\nsecond\nthird\nfourth\nfifth");
        ImGui::PopTextWrapPos();
        if (scroll) ImGui::SetScrollY(line * 2.0f);
        ImGui::EndChild();
        ImGui::End();
    };
    imgui.frame([&] { draw(true); });
    imgui.frame([&] { draw(false); });
    std::string text;
    for (const ShownLine& line : shownLines(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) text += line.text + "\n";
    EXPECT_EQ(text, "third\nfourth\n");
}

}  // namespace
}  // namespace qn::ui
