/*
 * Checks the keyboard's text editing, opening rules, write-back, key layers and scale, mostly
 * through its functions without pressing drawn keys. The keyboard, the registered fields, the
 * controller mode and the settings are all global, so the fixture resets what the tests depend on
 * before each one. Frames are drawn only where a test needs a field to be live or to vanish.
 */
#include "app/ui/onscreen_keyboard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/ui/keyboard_window.h"
#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/window_state.h"
#include "foundation/settings.h"

namespace qn::input {
namespace {

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        closeKeyboard();
        // One rotation only moves the current registrations to the previous set; the second drops
        // them, so both sets start empty.
        rotateTextTargets();
        rotateTextTargets();
        ui::windowState().controllerMode = true;
        Settings::instance().remove("Keyboard.Scale");
    }
    void TearDown() override { ui::windowState().controllerMode = false; }

    // One frame in which the field (when given) is drawn and the keyboard after it.
    void frame(std::string* field) {
        imgui.frame([&] {
            // The same order as a real frame: rotate, let the field register, then draw the
            // keyboard, which by then can tell whether its field is still there.
            rotateTextTargets();
            if (field != nullptr) registerTextTarget(field);
            drawKeyboard();
        });
    }
    ui::HeadlessImGui imgui;
};

TEST_F(Keyboard, CursorMovesAndDeletesWholeUtf8Characters) {
    // The é takes two bytes, so five characters make six bytes and the cursor opens at 6.
    std::string field = "h\xC3\xA9llo";
    openKeyboard(&field, "Name", false);
    KeyboardState& k = keyboardState();
    EXPECT_EQ(k.cursor, 6u);
    std::vector<size_t> positions;
    for (int i = 0; i < 5; ++i) {
        cursorLeft();
        positions.push_back(k.cursor);
    }
    // From 6 the cursor passes three single bytes to 3, then skips offset 2, the second byte of é,
    // and lands on 1.
    EXPECT_EQ(positions, (std::vector<size_t>{5, 4, 3, 1, 0}));
    cursorLeft();  // at 0 nothing happens
    deleteBeforeCursor();
    EXPECT_EQ(k.cursor, 0u);
    EXPECT_EQ(k.text, field);
    cursorRight();
    cursorRight();  // over both bytes of é
    EXPECT_EQ(k.cursor, 3u);
    deleteBeforeCursor();
    EXPECT_EQ(k.text, "hllo");
    EXPECT_EQ(k.cursor, 1u);
    insertAtCursor("\xC3\xBC");
    EXPECT_EQ(k.text, "h\xC3\xBCllo");
    EXPECT_EQ(k.cursor, 3u);
}

TEST_F(Keyboard, OpensOnlyInControllerModeAndDropsTheHiddenLabelMarker) {
    std::string field = "abc";
    ui::windowState().controllerMode = false;
    openKeyboard(&field, "Search", false);
    EXPECT_FALSE(keyboardOpen());
    ui::windowState().controllerMode = true;
    openKeyboard(&field, "##Search", true);
    EXPECT_TRUE(keyboardOpen());
    EXPECT_EQ(keyboardState().label, "Search");
    EXPECT_TRUE(keyboardState().multiline);
    // Closed first, because openKeyboard does nothing while the keyboard is open and the old label
    // would stay.
    closeKeyboard();
    openKeyboard(&field, "Game path", false);
    EXPECT_EQ(keyboardState().label, "Game path");
}

TEST_F(Keyboard, DoneWritesBackCancelDoesNotAndAVanishedFieldIsNeverWritten) {
    std::string field = "old";
    openKeyboard(&field, "Name", false);
    frame(&field);
    keyboardState().text.clear();
    // Set together with the cleared text; a cursor left at 3 would be past the end of an empty
    // string when inserting.
    keyboardState().cursor = 0;
    insertAtCursor("new");
    finishKeyboard();
    EXPECT_EQ(field, "new");
    EXPECT_FALSE(keyboardOpen());

    openKeyboard(&field, "Name", false);
    frame(&field);
    insertAtCursor("!!");
    closeKeyboard();  // Cancel
    EXPECT_EQ(field, "new");

    // The screen that drew the field closes: the keyboard closes by itself and writes nothing.
    openKeyboard(&field, "Name", false);
    // This frame registers the field. The next one rotates it into the previous set, where it is
    // still live, and the one after that drops it.
    frame(&field);
    insertAtCursor("lost");
    frame(nullptr);
    EXPECT_TRUE(keyboardOpen());  // still live through the last frame's registrations
    frame(nullptr);
    EXPECT_FALSE(keyboardOpen());
    EXPECT_EQ(field, "new");
}

TEST_F(Keyboard, LayersHoldTheirKeys) {
    struct Case {
        int row;
        bool shift;
        int count;
        const char* first;
        const char* last;
    };
    const Case cases[] = {{0, false, 12, "1", "="}, {0, true, 12, "!", "+"}, {1, false, 12, "q", "]"},
                          {1, true, 12, "Q", "}"},  {2, false, 12, "a", "\\"}, {2, true, 12, "A", "|"},
                          {3, false, 10, "z", "/"}, {3, true, 10, "Z", "?"}};
    for (const Case& c : cases) {
        int count = 0;
        const char* const* keys = keyRow(c.row, c.shift, count);
        EXPECT_EQ(count, c.count);
        EXPECT_STREQ(keys[0], c.first);
        // Reading the last key through the returned count checks that the count fits the row, 10
        // keys for the bottom one and 12 for the others.
        EXPECT_STREQ(keys[count - 1], c.last);
    }
    int count = 0;
    const char* const* shifted = keyRow(2, true, count);
    EXPECT_STREQ(shifted[9], ":");
    EXPECT_STREQ(shifted[10], "\"");
}

TEST_F(Keyboard, ScaleIsClampedAndStepsInSinglePrecision) {
    Settings::instance().set("Keyboard.Scale", 2.0);
    EXPECT_FLOAT_EQ(keyboardScale(), 1.4f);
    stepKeyboardScale(-1);
    // Compared exactly: the step is computed in float and then widened, so the stored value is the
    // double of 1.4f - 0.1f and not the double 1.3.
    EXPECT_EQ(Settings::instance().getDouble("Keyboard.Scale", 0), static_cast<double>(1.4f - 0.1f));
    Settings::instance().set("Keyboard.Scale", 0.7);
    stepKeyboardScale(-1);
    // At the lower limit the step would give 0.6, so the limit itself is stored, again as a
    // widened float.
    EXPECT_EQ(Settings::instance().getDouble("Keyboard.Scale", 0), static_cast<double>(0.7f));
    stepKeyboardScale(+1);
    EXPECT_FLOAT_EQ(keyboardScale(), 0.8f);
}

}  // namespace
}  // namespace qn::input
