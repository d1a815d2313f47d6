// What a keyboard user reaches and reads on the real program: Quarn on an X server of the test's
// own under a window manager (openbox), driven by key taps and the mouse through XTest, its text
// read from what each frame drew. Letters typed after Up to the Library tab's header and Down go
// to Search, whatever panel is open, and never rename a game. Every step leaves a picture in the
// build folder's "artifacts" folder. A Help topic scrolls by PageDown, PageUp and the arrows while
// the focus stays on its OK.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/help_topics.h"
#include "app/test_support/quarn_on_screen.h"
#include "library/model/store.h"

namespace qn {
namespace {

class QuarnKeyboardReach : public test::QuarnOnScreen {
protected:
    // 900 pixels high: with the details panel scrolled to its end its name field lies right under
    // the tab headers, nearer below them than Search.
    QuarnKeyboardReach() : QuarnOnScreen("quarn-reach", 1280, 900) {}
    void SetUp() override {
        QuarnOnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }
    // The covers' placeholders on the screen left of `right`, top row first.
    std::vector<test::Box> covers(const test::ScreenPixels& s, int right) {
        std::vector<test::Box> found;
        for (const test::Box& box : s.areas(kPlaceholder, 3)) {
            if (box.width() >= 100 && box.height() >= 100 && box.right < right) found.push_back(box);
        }
        return found;
    }
    // The game's name as the library keeps it.
    std::string storedName(const std::string& id) {
        Store store;
        std::string error;
        if (!store.open(data.file("GameLibrary.db"), error)) return "(" + error + ")";
        StoreLock lock(store.mutex);
        const Game* game = store.findGame(id);
        const std::string name = game == nullptr ? "(gone)" : game->displayTitle();
        store.close();
        return name;
    }
    static constexpr test::Rgb kPlaceholder = {48, 44, 42};
    const std::string playsFile = logs.file("plays");
};

// As found: a game's details panel open by the cover's Details..., the mouse wheel turned over the
// panel, Up to the "Library" tab's header, then Down: the focus went to the panel's "Name in
// library", and a word typed there, as one types a search, became the game's name. Down from the
// header reaches Search, the letters search, and the name stays; letters typed on the name field
// while it only has the focus (not being edited) leave the name as it is.
TEST_F(QuarnKeyboardReach, TypingAfterDownFromTheTabHeaderSearchesAndRenamesNothing) {
    if (IsSkipped()) return;
    {
        Store& store = Store::instance();
        std::string error;
        ASSERT_TRUE(store.open(data.file("GameLibrary.db"), error)) << error;
        ASSERT_NO_FATAL_FAILURE(addRecordingEmulator(
            playsFile, {"Advance Wars (USA)", "Castlevania", "Donkey Kong Country", "F-Zero", "Kirby Super Star",
                        "The Legend of Zelda", "Metroid", "Pilotwings"}));
        store.close();
    }
    writeSettings(R"(, "Library.CoverWidth": 150)");
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor([&](const test::ScreenPixels& s) { return covers(s, screenWidth).size() == 8; },
                        "reach_name_0.png"))
        << "the library's eight covers are not shown\n" << output();

    // The first cover's menu, Details...: the panel opens on Advance Wars.
    const test::Box first = covers(last, screenWidth).front();
    click(first.centreX(), first.centreY(), true);
    const std::optional<test::Box> details = findShown("Details...");
    ASSERT_TRUE(details.has_value()) << "the cover's menu did not open:\n" << shownText();
    click(details->centreX(), details->centreY());
    ASSERT_TRUE(waitForText([](const std::string& t) { return t.find("Name in library") != std::string::npos; },
                            "reach_name_1_details.png"))
        << "Details... opened no panel:\n" << shownText();
    // The wheel over the panel, to its end.
    const std::optional<test::Box> name = findShown("Name in library");
    ASSERT_TRUE(name.has_value());
    turnWheel(name->right, name->bottom + 40, -10);
    keep("reach_name_2_wheel.png");

    // Up to the tab's header, and Down.
    ASSERT_TRUE(pressUntil(kUp, [](const test::Box& f) { return f.bottom < 100 && f.left < 100; })) << "the tab header was not reached";
    keep("reach_name_3_header.png");
    tapAndLook(kDown);
    keep("reach_name_4_down.png");
    const std::optional<test::Box> search = findShown("Search All");
    ASSERT_TRUE(search.has_value()) << "no Search field:\n" << shownText();
    const std::optional<test::Box> focused = focus();
    ASSERT_TRUE(focused.has_value()) << "no focus shows after Down (see the picture)";
    EXPECT_TRUE(focused->top <= search->top && focused->bottom >= search->bottom && focused->left <= search->left)
        << "Down from the tab header did not reach Search (see the picture)";

    // A word typed, then Down.
    for (const uint8_t letter : {'Z', 'E', 'L', 'D', 'A'}) tapAndLook(letter);
    tapAndLook(kDown);
    keep("reach_name_5_typed.png");
    EXPECT_EQ(covers(last, screenWidth - 400).size(), 1u) << "the letters did not search (see the picture)";
    const std::optional<test::Box> typed = findShown("zelda");
    EXPECT_TRUE(typed && typed->top >= search->top && typed->bottom <= search->bottom)
        << "the letters are not in Search:\n" << shownText();

    // On the panel's name field itself, focused but not being edited, letters meant for the search
    // do not replace the name: the covers (the one found), Right into the panel, up to the field.
    tapAndLook(kEscape);
    ASSERT_TRUE(pressUntil(kRight, [](const test::Box& f) { return f.left > 900; })) << "the panel was not reached";
    // The field holds the name: its text stands inside the focus.
    ASSERT_TRUE(pressUntil(kUp, [&](const test::Box& f) {
        for (const ShownLine& line : shownLines()) {
            if (line.text == "The Legend of Zelda" && line.box.left > f.left && line.box.right < f.right &&
                line.box.top > f.top && line.box.bottom < f.bottom && f.left > 900) {
                return true;
            }
        }
        return false;
    })) << "the name field was not reached";
    keep("reach_name_6_name_field.png");
    for (const uint8_t letter : {'M', 'A', 'R', 'I', 'O'}) tapAndLook(letter);
    tapAndLook(kDown);
    keep("reach_name_7_typed_on_name.png");
    endQuarn();
    EXPECT_EQ(storedName("snes0"), "Advance Wars (USA)") << "the typed word renamed the game";
    EXPECT_EQ(storedName("snes5"), "The Legend of Zelda") << "letters typed on the focused name field renamed it";
}

// Found by keyboard: PageDown did nothing while the focus was on a Help topic's OK; it took Up,
// Enter and then PageDown, so the last paragraph of "Controller Navigation" (the keyboard's) was out
// of most keyboard users' reach. PageDown and PageUp, and Down and Up, scroll the topic while the
// focus stays on OK.
TEST_F(QuarnKeyboardReach, AHelpTopicScrollsByPageDownAndTheArrowsWithTheFocusOnOk) {
    if (IsSkipped()) return;
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "reach_help_0.png")) << output();
    const std::vector<HelpTopic>& topics = helpTopics();
    const auto controller = std::find_if(topics.begin(), topics.end(), [](const HelpTopic& topic) {
        return std::string(topic.title) == "Controller Navigation";
    });
    ASSERT_NE(controller, topics.end());
    // Help, down its items to the topic, Enter.
    tapAndLook({kAlt, kRight, kRight});
    for (auto t = topics.begin(); t <= controller; ++t) tapAndLook(kDown);
    tapAndLook(kEnter);
    ASSERT_TRUE(waitFor(kDimmedBackground, "reach_help_1_topic.png")) << output();
    const auto shows = [&](const char* text) { return findShown(text).has_value(); };
    ASSERT_TRUE(shows("Getting started:")) << shownText();
    ASSERT_FALSE(shows("Keyboard:")) << "the topic's last paragraph shows at once: nothing to scroll";
    const std::optional<test::Box> ok = focus();
    ASSERT_TRUE(ok.has_value()) << "the focus is not on OK (see the picture)";

    constexpr uint8_t kPageUp = 33, kPageDown = 34;
    tapAndLook(kPageDown);
    keep("reach_help_2_page_down.png");
    EXPECT_FALSE(shows("Getting started:")) << "PageDown did not scroll the topic";
    int presses = 1;
    while (!shows("Keyboard:") && presses < 12) {
        tapAndLook(kPageDown);
        ++presses;
    }
    keep("reach_help_3_end.png");
    EXPECT_TRUE(shows("Keyboard:")) << "the keyboard's paragraph was not reached by " << presses << " PageDowns";
    const std::optional<test::Box> stillOk = focus();
    EXPECT_TRUE(stillOk && stillOk->top == ok->top && stillOk->left == ok->left) << "the focus left OK";
    for (int i = 0; i < presses; ++i) tapAndLook(kPageUp);
    EXPECT_TRUE(shows("Getting started:")) << "PageUp did not scroll back to the top";

    // The arrows: Down scrolls a few lines, Up back.
    tapAndLook(kDown);
    keep("reach_help_4_down.png");
    EXPECT_FALSE(shows("Getting started:")) << "Down did not scroll the topic";
    tapAndLook(kUp);
    EXPECT_TRUE(shows("Getting started:")) << "Up did not scroll the topic back";
    // Escape closes the topic, as before.
    tapAndLook(kEscape);
    EXPECT_TRUE(waitFor(kWindowBackground, "reach_help_5_closed.png"));
    endQuarn();
}

}  // namespace
}  // namespace qn
