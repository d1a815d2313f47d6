#include "app/ui/widgets.h"

#include <gtest/gtest.h>

#include "app/ui/test_support/headless_imgui.h"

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

}  // namespace
}  // namespace qn::ui
