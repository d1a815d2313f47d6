#include "app/ui/frame_guard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/messages.h"

namespace qn::ui {
namespace {

// A store error thrown in the middle of a window, a child, a tab bar and an id: the frame still
// ends whole, the message says so, and the next frame draws as usual.
TEST(FrameGuard, AStoreErrorInTheMiddleOfAFrameEndsItWithAMessage) {
    while (!queuedMessages().empty()) answerFrontMessage(MessageAnswer::Cancel);
    HeadlessImGui imgui;
    imgui.frame([] {
        drawGuardingStoreErrors([] {
            ImGui::Begin("Library");
            ImGui::BeginChild("grid", ImVec2(200, 200));
            ImGui::BeginTabBar("tabs");
            ImGui::PushID("tile");
            const nlohmann::json title = "\xFF\xFE";
            (void)title.dump();  // a text the library cannot store: the store throws this way
        });
    });
    ASSERT_EQ(queuedMessages().size(), 1u);
    EXPECT_EQ(queuedMessages()[0].title, "Could not save the change");
    EXPECT_NE(queuedMessages()[0].body.find("nothing was changed"), std::string::npos) << queuedMessages()[0].body;
    bool drawn = false;
    imgui.frame([&] {
        drawGuardingStoreErrors([&] {
            ImGui::Begin("Library");
            drawn = ImGui::Button("Play");
            ImGui::End();
            drawn = true;
        });
    });
    EXPECT_TRUE(drawn);
    answerFrontMessage(MessageAnswer::Cancel);
}

}  // namespace
}  // namespace qn::ui
