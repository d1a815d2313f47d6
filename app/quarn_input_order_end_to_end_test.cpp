// Keys and clicks on the real program, in the order they were made, however slow its frames: Quarn
// on an X server of the test's own, driven by XTest. Found typing a search into the Emulators tab
// and clicking "Display name" at once on a loaded machine (keys 10 ms apart, as an auto-typing tool
// or a quick typist on a slow machine sends them): the last letters of the search went into Display
// name, as the click took effect in the next frame while the letters were still being handed over.
// Every step leaves a picture in the build folder's "artifacts" folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/test_support/quarn_on_screen.h"
#include "platform/remote_input.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

class QuarnInputOrder : public test::QuarnOnScreen {
protected:
    QuarnInputOrder() : QuarnOnScreen("quarn-input-order") {}

    // Quarn started, on its Emulators tab (opened by a click), with the "Add emulator" form.
    void openEmulatorsTab(const std::string& picture) {
        writeSettings();
        ASSERT_NO_FATAL_FAILURE(startQuarn());
        ASSERT_TRUE(waitFor(kWindowBackground, picture)) << output();
        const std::optional<test::Box> tab = findShown("Emulators");
        ASSERT_TRUE(tab.has_value()) << shownText();
        click(tab->centreX(), tab->centreY());
    }

    // What a text field shows: the text drawn on its row (the row of `row`), left of `labelLeft`
    // (where the field's label or the next item starts), and from `fieldLeft` on.
    std::string fieldText(const test::Box& row, int fieldLeft, int labelLeft) {
        std::string text;
        for (const ShownLine& line : shownLines()) {
            const int middle = line.box.centreY();
            if (middle < row.top || middle > row.bottom) continue;
            if (line.box.left < fieldLeft || line.box.right >= labelLeft) continue;
            text += line.text;
        }
        return text;
    }
};

TEST_F(QuarnInputOrder, LettersTypedBeforeAClickStayInTheFieldTheyWereTypedIn) {
    ASSERT_NO_FATAL_FAILURE(openEmulatorsTab("input_order_0.png"));

    // The "Add emulator" form: Display name, and under it the search of the emulators' presets.
    const std::optional<test::Box> nameLabel = findShown("Display name");
    const std::optional<test::Box> search = findShown("Search Emulators Library");
    ASSERT_TRUE(nameLabel && search) << "the Emulators tab did not open:\n" << shownText();
    const int fieldLeft = search->left - 12;  // the hint stands a field's padding in
    click(search->left + 20, search->centreY());
    keep("input_order_1_search.png");

    // Every key once (a key again within 2 ms is taken as its own repeat), 10 ms apart, and the
    // click on Display name right after the last.
    const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (const char c : typed) {
        tap(static_cast<uint8_t>(c >= 'a' ? c - 'a' + 'A' : c));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(platform::moveCursorTo(fieldLeft + 20, nameLabel->centreY()));
    ASSERT_NO_FATAL_FAILURE(pressButton(platform::RemoteButton::kLeft, true));
    ASSERT_NO_FATAL_FAILURE(pressButton(platform::RemoteButton::kLeft, false));
    settle();

    // Every letter shows in one field or the other once all are handed over.
    std::string inSearch, inName;
    ASSERT_TRUE(waitForText(
        [&](const std::string&) {
            inSearch = fieldText(*search, fieldLeft, nameLabel->left);
            inName = fieldText(*nameLabel, fieldLeft, nameLabel->left);
            return inSearch.size() + inName.size() >= typed.size();
        },
        "input_order_2_clicked.png"))
        << "the letters did not all arrive: search \"" << inSearch << "\", Display name \"" << inName << "\"\n"
        << shownText();
    EXPECT_EQ(inSearch, typed) << inName.size() << " of the " << typed.size()
                               << " letters typed into the search went into Display name";
    EXPECT_EQ(inName, "") << shownText();

    // The click took the focus all the same: what is typed now goes into Display name.
    tapAndLook('Q');
    const auto nameIsQ = [&](const std::string&) { return fieldText(*nameLabel, fieldLeft, nameLabel->left) == "q"; };
    EXPECT_TRUE(waitForText(nameIsQ, "input_order_3_name.png")) << shownText();
    endQuarn();
}

// The folder picker, opened from "Add folder": a path typed with Enter, which opens it, and a click
// on "Choose" right after. Found so on a loaded machine: the click came before the letters, and the
// picker chose the home folder it opened in. Here the program is held still (stopped) while they
// are made, as a long frame holds it, so that all of them come in together.
TEST_F(QuarnInputOrder, AClickOnChooseRightAfterATypedPathChoosesThatPath) {
    test::TempDir home("quarn-home");
    test::writeTestFile(home.file("roms/Chrono Trigger.sfc"), "rom");
    environment = {"HOME=" + home.path()};
    ASSERT_NO_FATAL_FAILURE(openEmulatorsTab("input_order_picker_0.png"));
    const std::optional<test::Box> addFolder = findShown("Add folder");
    ASSERT_TRUE(addFolder.has_value()) << "the Emulators tab did not open:\n" << shownText();
    click(addFolder->centreX(), addFolder->centreY());
    ASSERT_TRUE(waitForText([](const std::string& t) { return t.find("[folder] roms") != std::string::npos; },
                            "input_order_picker_1_open.png"))
        << "the picker did not open in the home folder\n" << output();
    const std::optional<test::Box> choose = findShown("Choose");
    ASSERT_TRUE(choose.has_value()) << shownText();

    ASSERT_TRUE(test::holdStill(quarn));
    for (const uint8_t key : {uint8_t{0xBF}, uint8_t{'U'}, uint8_t{'S'}, uint8_t{'R'}, kEnter}) {
        tap(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(platform::moveCursorTo(choose->centreX(), choose->centreY()));
    ASSERT_NO_FATAL_FAILURE(pressButton(platform::RemoteButton::kLeft, true));
    ASSERT_NO_FATAL_FAILURE(pressButton(platform::RemoteButton::kLeft, false));
    ASSERT_EQ(kill(quarn.pid, SIGCONT), 0);
    settle();

    // Back on the form, the chosen folder is in the new emulator's list.
    const auto listed = [&](const std::string& t) {
        return t.find("Add folder") != std::string::npos && t.find("[folder]") == std::string::npos;
    };
    ASSERT_TRUE(waitForText(listed, "input_order_picker_2_chosen.png"))
        << "the click on Choose did not close the picker\n" << shownText();
    const std::string form = shownText();
    EXPECT_NE(("\n" + form).find("\n/usr\n"), std::string::npos) << "the typed /usr was not chosen:\n" << form;
    EXPECT_EQ(form.find(home.path()), std::string::npos) << "the home folder was chosen:\n" << form;
    endQuarn();
}

}  // namespace
}  // namespace qn
