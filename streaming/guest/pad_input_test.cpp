/*
 * Checks both input sources and the choice between them. The keyboard tests need no SDL start: one
 * feeds key bits through GuestApp, the other maps a hand-made scancode array. The controller test
 * attaches a virtual joystick, sets its axes and buttons, and reads them back through
 * ControllerInput, whose update makes SDL take over the values set. It ends by detaching the
 * device, so the same ControllerInput must let go of it and readInput must turn to the keyboard.
 */
#include "streaming/guest/pad_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace qn::guest {
namespace {

TEST(GuestKeyboardPad, KeysMakeAReportOnlyWhileTheWindowHasFocus) {
    struct Case {
        uint32_t keys;
        PadReport expected;
    };
    // The right stick is left at its default because no key moves it, so the comparison also
    // proves that it stays at zero.
    auto report = [](uint32_t buttons, float lx, float ly, float lt, float rt) {
        PadReport r;
        r.buttons = buttons;
        r.lx = lx;
        r.ly = ly;
        r.lt = lt;
        r.rt = rt;
        return r;
    };
    const Case cases[] = {
        {0, report(0, 0, 0, 0, 0)},
        {kKeyW, report(0, 0, 1, 0, 0)},
        {kKeyW | kKeyS, report(0, 0, 0, 0, 0)},
        {kKeyS | kKeyA, report(0, -1, -1, 0, 0)},
        {kKeyA | kKeyD, report(0, 0, 0, 0, 0)},
        {kKeyD, report(0, 1, 0, 0, 0)},
        {kKeyShift, report(0, 0, 0, 1, 0)},
        {kKeyCtrl | kKeyW, report(0, 0, 1, 0, 1)},
        {kKeySpace | kKeyC | kKeyF | kKeyR, report(net::kPadA | net::kPadB | net::kPadX | net::kPadY, 0, 0, 0, 0)},
        {kKeyQ | kKeyE | kKeyEnter | kKeyBackspace,
         report(net::kPadLeftShoulder | net::kPadRightShoulder | net::kPadStart | net::kPadBack, 0, 0, 0, 0)},
        {kKeyUp | kKeyDown | kKeyLeft | kKeyRight,
         report(net::kPadDpadUp | net::kPadDpadDown | net::kPadDpadLeft | net::kPadDpadRight, 0, 0, 0, 0)},
    };
    GuestApp app;
    for (const Case& c : cases) {
        app.publishKeyboard(c.keys, true);
        EXPECT_EQ(readKeyboard(app), c.expected) << c.keys;
        // The same keys are published again without focus, so the empty report can only come from
        // the focus check.
        app.publishKeyboard(c.keys, false);
        EXPECT_EQ(readKeyboard(app), PadReport{}) << "no focus: " << c.keys;
    }
}

TEST(GuestKeyboardPad, KeysFromSdlKeyboardState) {
    uint8_t state[SDL_NUM_SCANCODES] = {};
    state[SDL_SCANCODE_W] = 1;
    state[SDL_SCANCODE_RSHIFT] = 1;
    state[SDL_SCANCODE_KP_ENTER] = 1;
    state[SDL_SCANCODE_Z] = 1;  // not a pad key
    EXPECT_EQ(keyboardKeysFromScancodes(state, SDL_NUM_SCANCODES), kKeyW | kKeyShift | kKeyEnter);
    // The count equals W's own scancode, so W is the first entry outside the array and must be
    // skipped although its byte is set.
    EXPECT_EQ(keyboardKeysFromScancodes(state, SDL_SCANCODE_W), 0u) << "a short state array is not read past";
}

// A controller made with SDL's virtual joysticks, read the way the sender reads real ones.
class VirtualPad : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body but not TearDown, which is why device_ and
        // joystick_ start at values that mean nothing is held.
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Covering every controller axis and button lets the tests use SDL's controller enums
        // directly as virtual joystick indexes.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Quarn test pad";
        device_ = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(device_);
        ASSERT_NE(joystick_, nullptr);
    }
    void TearDown() override {
        if (joystick_) SDL_JoystickClose(joystick_);
        if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
        SDL_Quit();
    }
    void set(SDL_GameControllerAxis axis, int16_t value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }

    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

TEST_F(VirtualPad, SticksButtonsAndTriggers) {
    struct Case {
        int16_t sdlValue;
        float stickX;  // the left stick's X as reported
        float stickY;  // the left stick's Y (SDL's grows downwards, the report's upwards)
    };
    // The rows pin the edges of the dead zone: 7848 is inside, and 7849 is the first value outside
    // but still scales to 0, so there is no jump. 20308 lies halfway, 12459 / 24918 = 0.5, and
    // -32768 must be capped at full deflection.
    const Case cases[] = {
        {0, 0, 0},        {7848, 0, 0},   {-7848, 0, 0},  {7849, 0, 0},
        {32767, 1, -1},   {-32768, -1, 1}, {20308, 0.5f, -0.5f},
    };
    // Being local, this is destroyed before TearDown calls SDL_Quit, so handles it still holds are
    // closed while SDL is running.
    ControllerInput controllers;
    for (const Case& c : cases) {
        set(SDL_CONTROLLER_AXIS_LEFTX, c.sdlValue);
        set(SDL_CONTROLLER_AXIS_LEFTY, c.sdlValue);
        const auto report = controllers.read();
        ASSERT_TRUE(report);
        EXPECT_NEAR(report->lx, c.stickX, 1e-4) << c.sdlValue;
        EXPECT_NEAR(report->ly, c.stickY, 1e-4) << c.sdlValue;
    }
    set(SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    set(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualButton(joystick_, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joystick_, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualButton(joystick_, SDL_CONTROLLER_BUTTON_GUIDE, 1);  // never sent
    const auto report = controllers.read();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->buttons, net::kPadA | net::kPadDpadLeft);
    EXPECT_EQ(report->ry, 1.0f);
    EXPECT_EQ(report->lt, 1.0f);
    EXPECT_EQ(report->rt, 0.0f);

    // A controller wins over the keyboard; without one the keyboard is read.
    GuestApp app;
    app.publishKeyboard(kKeyShift, true);
    // The buttons tell the sources apart, since the left trigger is 1 from both the controller and
    // the Shift key.
    EXPECT_EQ(readInput(controllers, app).buttons, net::kPadA | net::kPadDpadLeft);
    SDL_JoystickClose(joystick_);
    // Cleared so that TearDown does not close the joystick a second time; device_ is reset for the
    // same reason.
    joystick_ = nullptr;
    SDL_JoystickDetachVirtual(device_);
    device_ = -1;
    EXPECT_FALSE(controllers.read());
    EXPECT_EQ(readInput(controllers, app).lt, 1.0f);
}

}  // namespace
}  // namespace qn::guest
