// The keyboard alone, as a person uses it, on the real program: Quarn runs on an X server of the
// test's own and gets nothing but key taps made with XTest, each pressed and let go at once (as
// quick as a tap can be). One start serves every check, in the order a new user meets them: a
// message greets it (the start-up cleanup of a game whose emulator is gone) and Escape closes it;
// Escape (B) goes to the covers, Left to the sidebar, Right back; Enter on the empty Recent, then
// Escape, leaves the focus where it shows and the arrows work on; Enter on a menu item opens it and
// never also plays the cover that had the focus; Up from the covers reaches Search, and Left from
// Search the sidebar. The emulator is a stand-in that writes down every game it is started with.
// Every step leaves a picture in the build folder's "artifacts" folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/help_topics.h"
#include "app/main_menus.h"
#include "app/test_support/quarn_on_screen.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "testing/folder_watch.h"

namespace qn {
namespace {

// The orange outline of the selected cover.
const test::Rgb kSelectionOutline = {255, 140, 40};

class QuarnKeysEndToEnd : public test::QuarnOnScreen {
protected:
    QuarnKeysEndToEnd() : QuarnOnScreen("quarn-keys") {}

    // A library of one emulator (a stand-in that adds the game it is given to the plays file) with
    // three games that were never played, and one game whose emulator is gone, which the start-up
    // cleanup removes and reports in a message.
    void seedLibrary() {
        Store& store = Store::instance();
        std::string error;
        ASSERT_TRUE(store.open(data.file("GameLibrary.db"), error)) << error;
        ASSERT_NO_FATAL_FAILURE(addRecordingEmulator(playsFile, {"Chrono Trigger", "EarthBound", "Super Metroid"}));
        ASSERT_NO_FATAL_FAILURE(addGameWhoseEmulatorIsGone(3));
        store.close();
        writeSettings(R"(, "Library.CoverWidth": 150)");
    }

    // The games started so far, in order.
    std::vector<std::string> plays() const {
        std::string text;
        readFile(playsFile, text);
        return split(text, '\n', false);
    }
    // The same once there are `count` of them (20 s at most).
    std::vector<std::string> waitForPlays(size_t count) {
        playsWritten.waitUntil([&] { return plays().size() >= count; });
        return plays();
    }
    std::string rom(const char* id) const { return data.file(std::string("roms/") + id + ".sfc"); }

    // Opens the menu of the menu bar at that place (0 is File) and chooses the item `item` of its
    // `items`: Down opens it on its first item, and Up goes round to the last ones, the shorter way.
    void chooseMenuItem(int menu, size_t item, size_t items) {
        tapAndLook(kAlt);
        for (int i = 0; i < menu; ++i) tapAndLook(kRight);
        tapAndLook(kDown);
        for (size_t i = item; i < items; ++i) tapAndLook(kUp);
        tapAndLook(kEnter);
    }
    // A message box over the dimmed window, closed with a tap of Escape.
    void escapeMessage(const std::string& shown, const std::string& closed) {
        ASSERT_TRUE(waitFor(kDimmedBackground, shown)) << "no message came up (see " << shown << ")\n" << output();
        tap(kEscape);
        ASSERT_TRUE(waitFor(kWindowBackground, closed))
            << "a tap of Escape did not close the message (see " << closed << ")\n" << output();
    }
    // The focus outline around a line of the sidebar's column.
    static bool sidebarShowsFocus(const test::ScreenPixels& s) {
        for (const test::Box& box : s.areas(kFocusOutline, 8)) {
            if (box.right < 250 && box.width() > 150 && box.height() >= 15) return true;
        }
        return false;
    }
    const std::string playsFile = logs.file("plays");
    // Made with the fixture, so no write of the stand-in is missed.
    test::FolderWatch playsWritten{logs.path()};
};

TEST_F(QuarnKeysEndToEnd, MessagesMenusSidebarSearchAndCoversByKeys) {
    ASSERT_NO_FATAL_FAILURE(seedLibrary());
    ASSERT_NO_FATAL_FAILURE(startQuarn());

    // The cleanup's message comes up over the dimmed window, and a tap of Escape closes it.
    ASSERT_NO_FATAL_FAILURE(escapeMessage("keys_1_message.png", "keys_2_message_closed.png"));

    // Escape again is B: back to the covers, onto the first. Left goes to the sidebar's selected
    // line ("All").
    tapAndLook({kEscape, kLeft});
    keep("keys_3_sidebar.png");
    // Right from the sidebar goes to the covers; the first is selected (its orange outline).
    tapAndLook(kRight);
    const auto firstSelected = [](const test::ScreenPixels& s) {
        return s.find(kSelectionOutline, 8, 150, 170, 200, 260).has_value();
    };
    ASSERT_TRUE(waitFor(firstSelected, "keys_4_covers.png"))
        << "Right from the sidebar did not reach the covers (see the picture)\n" << output();

    // Recent of a library never played is empty. Enter on it, then Escape: the focus stays on a
    // line of the sidebar where it shows, and Down and Enter go on from there to All's covers.
    tapAndLook({kLeft, kUp, kEnter, kEscape});
    ASSERT_TRUE(waitFor(sidebarShowsFocus, "keys_5_recent_escaped.png"))
        << "after Escape on the empty Recent no focus shows in the sidebar (see the picture)\n" << output();
    tapAndLook({kDown, kEnter});
    EXPECT_TRUE(waitForPlays(0).empty()) << "nothing has started yet";
    tap(kEnter);
    ASSERT_EQ(waitForPlays(1), std::vector<std::string>{rom("snes0")})
        << "Enter on the first cover of All did not start Chrono Trigger\n" << output();
    keep("keys_6_played.png");

    // Enter on a menu item takes the item, and the cover that had the focus before stays unplayed:
    // Settings > First-Run Checks... opens its window, which Escape closes; Help > Firewall and
    // permissions opens its message, which Escape closes.
    std::vector<std::string> settings;
    for (const MenuItem& item : settingsMenuItems()) {
        if (item.label != nullptr) settings.push_back(item.label);
    }
    const auto checks = std::find(settings.begin(), settings.end(), "First-Run Checks...");
    ASSERT_NE(checks, settings.end());
    chooseMenuItem(1, static_cast<size_t>(checks - settings.begin()), settings.size());
    keep("keys_7_first_run_checks.png");
    tapAndLook(kEscape);
    const std::vector<HelpTopic>& topics = helpTopics();
    const auto firewall = std::find_if(topics.begin(), topics.end(), [](const HelpTopic& topic) {
        return std::string(topic.title) == "Firewall and permissions";
    });
    ASSERT_NE(firewall, topics.end());
    // The topics, then "Open Quarn Data Folder".
    chooseMenuItem(2, static_cast<size_t>(firewall - topics.begin()), topics.size() + 1);
    ASSERT_NO_FATAL_FAILURE(escapeMessage("keys_8_help.png", "keys_9_help_closed.png"));
    EXPECT_EQ(waitForPlays(1).size(), 1u) << "Enter on a menu item also started the focused game";
    // The focus is back on the cover: Enter plays it.
    tap(kEnter);
    ASSERT_EQ(waitForPlays(2).size(), 2u) << "Enter on the cover after the menus did not start it\n" << output();

    // Up from the covers' top row reaches Search: Enter edits it, the typed name finds one game,
    // and Down twice (the top bar's second line, then the covers) reaches it for Enter to play.
    tapAndLook({kUp, kEnter});
    for (const uint8_t letter : {'M', 'E', 'T', 'R', 'O', 'I', 'D'}) tapAndLook(letter);
    tapAndLook({kEnter, kDown, kDown});
    keep("keys_10_searched.png");
    tap(kEnter);
    ASSERT_EQ(waitForPlays(3).size(), 3u) << "Up did not reach Search, or the search found nothing\n" << output();
    EXPECT_EQ(waitForPlays(3).back(), rom("snes2")) << "Super Metroid, the only game the search shows";

    // Left from Search goes to the sidebar's selected line, Right from there to the covers.
    tapAndLook({kUp, kLeft});
    ASSERT_TRUE(waitFor(sidebarShowsFocus, "keys_11_search_left.png"))
        << "Left from Search did not reach the sidebar (see the picture)\n" << output();
    tapAndLook(kRight);
    tap(kEnter);
    ASSERT_EQ(waitForPlays(4).size(), 4u) << "Right from the sidebar did not reach the covers\n" << output();
    EXPECT_EQ(waitForPlays(4), (std::vector<std::string>{rom("snes0"), rom("snes0"), rom("snes2"), rom("snes2")}));

    // The program ends the orderly way.
    ASSERT_EQ(kill(quarn.pid, SIGTERM), 0);
    EXPECT_EQ(test::waitForExit(quarn, std::chrono::seconds(30)), 0) << output();
}

}  // namespace
}  // namespace qn
