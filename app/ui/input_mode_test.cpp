/*
 * Runs the input mode inside ImGui frames without a real window and checks the window state's
 * flags and the sounds that result. The fixture presses pad keys for a single frame, while the
 * tests set mouse, keyboard and focus flags themselves. Nothing here carries out the focus
 * requests, so a test that needs the focus moved changes the flags by hand. The last test draws
 * its own frames, because there the order of the update and the popup matters.
 */
#include "app/ui/input_mode.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/ui/gamepad.h"
#include "app/ui/gamepad_keys.h"
#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/sounds.h"
#include "app/ui/sounds_testing.h"
#include "app/ui/window_state.h"
#include "foundation/settings.h"

namespace qn::input {
namespace {

class InputMode : public ::testing::Test {
protected:
    void SetUp() override {
        controller::clearPadKeys();
        // Window state and pad keys are shared by the whole process; without the reset one test's
        // mode and requests would reach the next.
        ui::windowState() = ui::WindowState{};
        sounds::SoundEnvironment env;
        // Each reading is a second after the last, so no two sounds appear to fall at the same
        // moment.
        env.now = [this] { return clock += 1.0; };
        // Records the sound in place of playing it; the tests count the entries.
        env.play = [this](const std::string& wav) { played.push_back(wav); };
        env.stop = [] {};
        env.streaming = [] { return false; };
        sounds::resetForTesting(env);
        // A frame settles the "other window" memory.
        frame([] {});
    }

    // One frame with these pad keys pressed (down for this frame only) and the main window drawn.
    template <typename Input>
    void frame(Input input, std::vector<int> padKeys = {}) {
        // The keys go down and the pad's time advances before the ImGui frame, so updateInputMode
        // sees a new press.
        for (int key : padKeys) controller::setPadKey(key, true, 1.0f);
        controller::advancePadKeys(1.0f / 60.0f);
        // Runs before the ImGui frame starts, since ImGui works out mouse movement and key
        // durations at that point.
        input();
        imgui.frame([] {
            ImGui::Begin("Quarn");
            ImGui::End();
            updateInputMode();
        });
        // Released and advanced once more, so that the same key counts as a new press in the next
        // frame.
        for (int key : padKeys) controller::setPadKey(key, false, 0.0f);
        controller::advancePadKeys(1.0f / 60.0f);
    }

    ui::HeadlessImGui imgui;
    double clock = 0.0;
    std::vector<std::string> played;
};

TEST_F(InputMode, ControllerOrMouseAndKeyboardFollowsTheLastInput) {
    ui::WindowState& state = ui::windowState();
    frame([] {}, {controller::PadDpadDown});
    EXPECT_TRUE(state.controllerMode);
    frame([] { ImGui::GetIO().MousePos = ImVec2(10, 10); });
    // Going from 10 to 20 gives a mouse delta of 10, wherever the pointer was before the first of
    // these two frames.
    frame([] { ImGui::GetIO().MousePos = ImVec2(20, 10); });
    EXPECT_FALSE(state.controllerMode);
    // The pad wins when both come in one frame.
    frame([] { ImGui::GetIO().MousePos = ImVec2(30, 10); }, {controller::PadDpadDown});
    EXPECT_TRUE(state.controllerMode);
    // The right stick alone changes nothing; a held left stick keeps the controller mode.
    frame([] {}, {controller::PadRStickLeft});
    EXPECT_TRUE(state.controllerMode);
    // Shift alone is the keyboard.
    frame([] { ImGui::GetIO().KeysDown[225] = true; });
    EXPECT_FALSE(state.controllerMode);
    ImGui::GetIO().KeysDown[225] = false;
}

TEST_F(InputMode, TriggersMoveBetweenPageAndTabBarOffTheLibraryOnly) {
    ui::WindowState& state = ui::windowState();
    frame([] {}, {controller::PadR2});
    EXPECT_FALSE(state.navFocusPending);  // the Library has its own rules
    EXPECT_TRUE(played.empty());

    state.currentTab = Tab::Emulators;
    frame([] {}, {controller::PadR2});
    EXPECT_TRUE(state.navFocusPending);
    ASSERT_EQ(played.size(), 1u);
    // Pretends the tab bar has the focus now, so the same trigger must ask for the page instead.
    state.mainWindowFocused = true;
    frame([] {}, {controller::PadR2});
    EXPECT_TRUE(state.focusTabBody);

    state.navFocusPending = false;
    state.mainWindowFocused = false;
    frame([] {}, {controller::PadFaceRight});
    EXPECT_TRUE(state.navFocusPending);
    // Two triggers and one B make three sounds; the trigger on the Library made none.
    EXPECT_EQ(played.size(), 3u);

    // Escape is B on the keyboard.
    state.navFocusPending = false;
    frame([this] { imgui.pressKey(ImGuiKey_Escape); });
    EXPECT_TRUE(state.navFocusPending);
    EXPECT_EQ(played.size(), 4u);
}

TEST_F(InputMode, RemoteKeysChangeCoverSizeAndPressPadKeys) {
    struct Case {
        nlohmann::json stored;
        int vk;
        double expected;
    };
    // Steps of 15 with limits: 320 + 15 stays at 320, and 95 - 15 = 80 is raised to 90. With
    // nothing stored the width starts from 150, hence 135.
    const Case cases[] = {{320, 155, 320}, {nullptr, 154, 135}, {95, 154, 90}, {150, 155, 165}};
    for (const Case& c : cases) {
        Settings::instance().set("Library.CoverWidth", c.stored);
        onRemoteKey(c.vk, true);
        // Were the release counted, the last case would end at 180 instead of 165.
        onRemoteKey(c.vk, false);  // key-up is ignored
        EXPECT_EQ(Settings::instance().get("Library.CoverWidth"), nlohmann::json(c.expected)) << c.stored;
        // The width is stored as a floating-point number even where an integer stood before.
        EXPECT_TRUE(Settings::instance().get("Library.CoverWidth").is_number_float());
    }
    onRemoteKey(195, true);
    EXPECT_TRUE(controller::remoteKeyDown(controller::PadFaceDown));
    // Cleared so that the release alone must bring the controller mode back.
    ui::windowState().controllerMode = false;
    onRemoteKey(195, false);
    EXPECT_FALSE(controller::remoteKeyDown(controller::PadFaceDown));
    EXPECT_TRUE(ui::windowState().controllerMode);
    onRemoteKey(218, true);
    EXPECT_TRUE(controller::remoteKeyDown(controller::PadRStickLeft));
    onRemoteKey(218, false);
}

TEST_F(InputMode, PopupsHoldBackNavigationUntilTheFrameAfterTheyClose) {
    bool popupOpen = true;
    // As in the overlay pass: the input mode first, the message box after it.
    auto draw = [&] {
        ImGui::Begin("Quarn");
        ImGui::End();
        updateInputMode();
        if (popupOpen) ImGui::OpenPopup("question");
        if (ImGui::BeginPopupModal("question")) {
            if (!popupOpen) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    };
    // Two frames are needed: in the first the update runs before OpenPopup and sees no popup, in
    // the second it sees and remembers it.
    imgui.frame(draw);
    imgui.frame(draw);
    EXPECT_TRUE(otherWindowFocused());
    EXPECT_FALSE(navigationAllowed());
    popupOpen = false;
    // The update still finds the popup open in this frame, as it is closed only afterwards, so the
    // memory stays set.
    imgui.frame(draw);
    imgui.frame([&] {
        ImGui::Begin("Quarn");
        ImGui::End();
        // Asked before the update, while the memory still holds the previous frame's answer; the
        // update after it clears that.
        EXPECT_FALSE(navigationAllowed()) << "one frame after the popup closed";
        updateInputMode();
    });
    imgui.frame([&] {
        ImGui::Begin("Quarn");
        ImGui::End();
        EXPECT_TRUE(navigationAllowed());
        updateInputMode();
    });
}

}  // namespace
}  // namespace qn::input
