// The real program on a desktop, as a new user meets it: Quarn on an X server of the test's own,
// driven by key taps made with XTest, with a window manager (openbox) around it where one decides
// what happens. A library damaged by a power cut on a first start and the File menu's way back to
// its rebuild; buttons that open something where nothing on the computer can; the paste sign-in
// window's ways out; the folder picker by arrows alone; the main window's place and first size;
// and keys on slow frames in a maximised 4K window. Every step leaves a picture in the build
// folder's "artifacts" folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/test_support/quarn_on_screen.h"
#include "app/ui/first_run_checks.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/library_errors.h"
#include "library/model/store.h"
#include "library/model/test_support/damaged_library.h"
#include "library/model/test_support/seed.h"
#include "storefronts/web_login_pages.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

class QuarnDesktop : public test::QuarnOnScreen {
protected:
    explicit QuarnDesktop(int width = 1280, int height = 800) : QuarnOnScreen("quarn-desktop", width, height) {}

    // The file a rebuild keeps the damaged library as, once there is one.
    std::string keptDamagedFile() const {
        for (const fs::directory_entry& entry : fs::directory_iterator(data.path())) {
            if (entry.path().filename().string().rfind("GameLibrary.damaged-", 0) == 0) return entry.path();
        }
        return {};
    }
    bool waitForKeptDamagedFile() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (keptDamagedFile().empty() && std::chrono::steady_clock::now() < deadline && running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return !keptDamagedFile().empty();
    }

};

// A power cut damaged the library and the settings with it: the program starts as on a first
// start, with the damage message queued before its first frame and the first-run window opening
// in that frame.
TEST_F(QuarnDesktop, ADamagedLibraryOnAFirstStartIsToldAndRebuiltFromTheFileMenuAfterCancel) {
    std::string why;
    ASSERT_TRUE(test::writeDamagedLibrary(data.file("GameLibrary.db"), 2000, why)) << why;
    ASSERT_NO_FATAL_FAILURE(startQuarn());

    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_damage_1_message.png"))
        << "no damage message came up over the window (see the picture)\n" << output();
    ASSERT_TRUE(running()) << "Quarn ended on its first frames\n" << output();

    // Cancel on the message, then Escape closes the first-run window behind it.
    tapAndLook({kEscape, kEscape});
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_damage_2_cancelled.png"))
        << "Escape did not close the message and the first-run window\n" << output();
    EXPECT_TRUE(keptDamagedFile().empty()) << "nothing is rebuilt on Cancel";

    // The way back: File > Rebuild Library..., the File menu's first item while the library is
    // damaged, brings the message back, and its "Rebuild Library" rebuilds.
    tapAndLook({kAlt, kDown, kEnter});
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_damage_3_asked_again.png"))
        << "File > Rebuild Library... did not offer the rebuild (see the picture)\n" << output();
    tapAndLook(kEnter);
    ASSERT_TRUE(waitForKeptDamagedFile()) << "the rebuild did not run\n" << output();
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_damage_4_rebuilt.png")) << output();
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_damage_5_done.png")) << output();
    endQuarn();
}

// Damage found by using the program: a start whose load went round the same rows for ever (a leaf
// whose cells are out of order), a lost first page that was refused as no library, a list of
// tables cut short that showed "No games here yet" and had new tables written into the file, and an
// index of game ids that lost entries, after which the first edit doubled a game. Each start shows
// the damage message, whose "Rebuild Library" saves every game still on a page that reads.
class QuarnDesktopDamage : public QuarnDesktop, public ::testing::WithParamInterface<test::FileDamage> {};

TEST_P(QuarnDesktopDamage, TheStartTellsTheDamageAndRebuilds) {
    constexpr int kDamagedGames = 2000;
    std::string why;
    ASSERT_TRUE(test::writeLibraryDamaged(data.file("GameLibrary.db"), kDamagedGames, GetParam(), why)) << why;
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kDimmedBackground, std::string("desktop_found_1_") + test::fileDamageName(GetParam()) + ".png"))
        << "no damage message came up over the window (see the picture)\n" << output();
    // Cancelled, and asked for again from File > Rebuild Library..., whose "Rebuild Library" rebuilds.
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_found_cancelled.png")) << output();
    tapAndLook({kAlt, kDown, kEnter});
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_found_asked_again.png")) << output();
    tapAndLook(kEnter);
    ASSERT_TRUE(waitForKeptDamagedFile()) << "the rebuild did not run\n" << output();
    ASSERT_TRUE(waitFor(kDimmedBackground, std::string("desktop_found_2_") + test::fileDamageName(GetParam()) + ".png"))
        << output();
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor(kWindowBackground, std::string("desktop_found_3_") + test::fileDamageName(GetParam()) + ".png"))
        << output();
    endQuarn();

    Store rebuilt;
    std::string error;
    ASSERT_TRUE(rebuilt.open(data.file("GameLibrary.db"), error)) << error;
    StoreLock lock(rebuilt.mutex);
    EXPECT_FALSE(rebuilt.damage().has_value());
    EXPECT_GE(rebuilt.games.size(), static_cast<size_t>(kDamagedGames) * 9 / 10);
    rebuilt.close();
}

INSTANTIATE_TEST_SUITE_P(Found, QuarnDesktopDamage,
                         ::testing::Values(test::FileDamage::CellsOutOfOrder, test::FileDamage::FirstPage,
                                           test::FileDamage::TablesCut, test::FileDamage::IdIndexCut),
                         [](const auto& info) { return std::string(test::fileDamageName(info.param)); });

// "Clear Games for" an emulator takes 3,000 of a library's 4,000 games away in one change, and the
// program is killed (a crash, an OOM kill, a power cut) before SQLite folds its log into the file,
// which it does only once the log has grown to about 4 MB. The next start shows the 1,000 games
// that were left, as a library that takes changes, not a damaged one.
TEST_F(QuarnDesktop, AStartAfterAMassRemovalCutShortByAKillShowsWhatWasLeft) {
    {
        Store& store = Store::instance();
        std::string error;
        ASSERT_TRUE(store.open(data.file("GameLibrary.db"), error)) << error;
        ASSERT_TRUE(store.batch([&] {
            test::seed(store, Emulator{.id = "snes", .name = "Super Nintendo"});
            test::seed(store, Emulator{.id = "nes", .name = "Famicom"});
            for (int i = 0; i < 4000; ++i) {
                const std::string title = "A game title long enough to fill pages " + std::to_string(i);
                test::seed(store, Game{.id = "game-" + std::to_string(i), .title = title,
                                       .romPath = data.file("roms/" + title),
                                       .emulatorIDString = i < 3000 ? "snes" : "nes", .sortOrder = i});
            }
        }));
        store.close();
    }
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitForText([](const std::string& t) { return t.find("Super Nintendo") != std::string::npos; },
                            "mass_removal_1_library.png"))
        << "the emulator is not in the sidebar\n" << output();

    // The emulator's menu in the sidebar, its Clear Games item, and the button of the question.
    const std::optional<test::Box> emulator = findShown("Super Nintendo");
    ASSERT_TRUE(emulator.has_value());
    click(emulator->centreX(), emulator->centreY(), true);
    const std::optional<test::Box> item = findShown("Clear Games for \u201CSuper Nintendo\u201D...");
    ASSERT_TRUE(item.has_value()) << "the emulator's menu did not open:\n" << shownText();
    click(item->centreX(), item->centreY());
    ASSERT_TRUE(waitFor(kDimmedBackground, "mass_removal_2_asked.png")) << shownText();
    std::optional<test::Box> button;
    for (const ShownLine& line : shownLines()) {
        // The question's title and its button say the same; the button stands below.
        if (line.text == "Clear Games" && (!button || line.box.top > button->top)) button = line.box;
    }
    ASSERT_TRUE(button.has_value()) << shownText();
    click(button->centreX(), button->centreY());
    ASSERT_TRUE(waitForText([](const std::string& t) { return t.find("Removed 3000 game(s).") != std::string::npos; },
                            "mass_removal_3_removed.png"))
        << "the games were not removed:\n" << shownText() << output();

    killQuarn(quarn);
    ASSERT_GT(fs::file_size(data.file("GameLibrary.db-wal")), 0u)
        << "the removal is in the log alone, as a kill leaves it";

    // The next start: its load is done once the sidebar lists the emulators, and a damage message
    // would be up a few frames later.
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitForText([](const std::string& t) { return t.find("Famicom") != std::string::npos; },
                            "mass_removal_4_next_start.png"))
        << output();
    settleFrames();
    keep("mass_removal_5_settled.png");
    EXPECT_EQ(shownText().find("Library file damaged"), std::string::npos) << shownText();
    endQuarn();

    Store store;
    LibraryError error;
    ASSERT_TRUE(store.open(data.file("GameLibrary.db"), error)) << error.text();
    StoreLock lock(store.mutex);
    EXPECT_FALSE(store.damage().has_value());
    EXPECT_EQ(store.games.size(), 1000u);
    store.close();
}

// Where nothing on this computer opens a folder or a web page (no file manager, no browser: the
// desktop's open call fails), each button that opens one says so and shows the path or address
// with a Copy button: in a message of its own, or in the message whose button it was. The paste
// sign-in window, where the web sign-in window cannot be used, shows the sign-in page's address,
// and closes with Escape and with its Cancel button.
TEST_F(QuarnDesktop, ButtonsThatOpenSomethingShowWhatToCopyWhereNothingOpensIt) {
    ASSERT_NO_FATAL_FAILURE(withoutWebSignInWindow());
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_open_0.png")) << output();

    // File > Open Data Folder; the Copy beside the path has the focus.
    tapAndLook({kAlt, kDown, kEnter});
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_open_1_data_folder.png"))
        << "File > Open Data Folder showed nothing\n" << output();
    tapAndLook(kEnter);
    EXPECT_EQ(clipboardText(), data.path());
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_open_2_closed.png")) << output();

    // Help > Open Quarn Data Folder, the Help menu's last item.
    tapAndLook({kAlt, kRight, kRight, kDown, kUp, kEnter});
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_open_3_help_data_folder.png"))
        << "Help > Open Quarn Data Folder showed nothing\n" << output();
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_open_4_closed.png")) << output();

    // Settings > First-Run Checks...: without the web sign-in window its first row's "Get WebKitGTK"
    // opens a page, which comes up in a message of its own.
    tapAndLook({kAlt, kRight, kDown, kDown, kDown, kDown, kDown, kEnter});
    keep("desktop_open_5_first_run_checks.png");
    tapAndLook(kEnter);
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_open_6_webkit.png")) << output();
    tapAndLook(kEnter);
    EXPECT_EQ(clipboardText(), "https://webkitgtk.org/");
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor(showsWindowTitle, "desktop_open_7_back_to_checks.png")) << output();

    // The next row's "Set up uinput" (this machine has no uinput for Quarn), and that message's
    // "Open the Kernel's Page": the address comes up in the same message, and the Copy beside it
    // takes the focus.
    tapAndLook({kDown, kEnter});
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_open_7_uinput.png")) << output();
    tapAndLook({kRight, kRight, kEnter});
    keep("desktop_open_8_kernel_page.png");
    tapAndLook(kEnter);
    EXPECT_EQ(clipboardText(), input::kUinputSetupPage);
    tapAndLook({kEscape, kEscape});
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_open_8_closed.png")) << output();
    ASSERT_FALSE(showsWindowTitle(last)) << "the first-run window is still open";

    // Settings > Storefront Manager..., the sidebar down to its line, Right into the page, and down
    // to the second "Sign In..." (Epic Games): the paste window, whose "Open in Browser" shows the
    // address to copy.
    tapAndLook({kAlt, kRight, kDown, kDown, kDown, kEnter});
    ASSERT_TRUE(pressUntil(kDown, [](const test::Box& focus) { return focus.right < 250 && focus.top > 330; }))
        << "the sidebar's Storefront Manager line was not reached";
    // Right goes to the page's first button; then down by the checkbox above the stores, Steam's
    // checkbox, its Sign In..., its key's field, Epic Games' checkbox, and its Sign In....
    tapAndLook({kRight, kDown, kDown, kDown, kDown, kDown, kDown});
    tapAndLook(kEnter);
    ASSERT_TRUE(waitFor(showsWindowTitle, "desktop_open_9_paste_window.png")) << output();
    tapAndLook(kEnter);  // "Open in Browser", which has the focus
    tapAndLook({kDown, kEnter});
    keep("desktop_open_10_address.png");
    EXPECT_EQ(clipboardText(), storefronts::epicLoginUrl());

    // Escape closes the paste window; so does its Cancel, down from the pasted text's field.
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor([](const test::ScreenPixels& s) { return !showsWindowTitle(s); }, "desktop_open_11_escaped.png"))
        << "Escape did not close the paste window\n" << output();
    tapAndLook(kEnter);
    ASSERT_TRUE(waitFor(showsWindowTitle, "desktop_open_12_paste_again.png")) << output();
    tapAndLook({kDown, kDown, kEnter});
    ASSERT_TRUE(waitFor([](const test::ScreenPixels& s) { return !showsWindowTitle(s); }, "desktop_open_13_cancelled.png"))
        << "no Cancel closed the paste window\n" << output();
    endQuarn();
}

// Quarn's own folder picker (this desktop has no picker program), by the arrows alone, from the
// Emulators tab's "Add folder": into the list, Enter on a folder of ROMs (no folders in it), and
// "Choose", with the focus in sight at each step; the folder is added to the new emulator's list.
TEST_F(QuarnDesktop, TheFolderPickerWorksByArrowsAlone) {
    writeSettings();
    test::TempDir home("quarn-home");
    test::writeTestFile(home.file("Music/song.ogg"), "ogg");
    test::writeTestFile(home.file("roms/Chrono Trigger.sfc"), "rom");
    environment = {"HOME=" + home.path()};
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_picker_0.png")) << output();

    // Up to the tab headers, Right to Emulators, Enter into it, and down the "Add emulator" form
    // to its game folders' "Add folder".
    tapAndLook({kUp, kUp, kUp, kRight, kEnter});
    for (int i = 0; i < 8; ++i) tapAndLook(kDown);
    const std::optional<test::Box> addFolder = focus();
    keep("desktop_picker_1_add_folder.png");
    ASSERT_TRUE(addFolder && addFolder->left < 40 && addFolder->width() < 150)
        << "the focus is not on Add folder (see the picture)";

    // The picker opens in the home folder. F6 goes to the address line, Down from it to the list
    // (Music, then roms), Enter opens roms; it holds files only, so "Choose" has the focus.
    tapAndLook({kEnter, kF6, kDown, kDown});
    keep("desktop_picker_2_list.png");
    ASSERT_TRUE(focus().has_value()) << "no focus shows in the list";
    tapAndLook(kEnter);
    const std::optional<test::Box> choose = focus();
    keep("desktop_picker_3_in_roms.png");
    ASSERT_TRUE(choose && choose->top > screenHeight / 2 && choose->left < 60)
        << "after Enter on the folder the focus is not on Choose (see the picture)";
    tapAndLook(kEnter);

    // Back on the form, the folder is in its list: Add folder, which has the focus, is a row lower.
    ASSERT_TRUE(waitFor(
        [&](const test::ScreenPixels&) {
            const std::optional<test::Box> now = focus();
            return now && now->top > addFolder->top + 10;
        },
        "desktop_picker_4_added.png"))
        << "the chosen folder did not come back to the form (see the picture)\n" << output();
    endQuarn();
}

// Found opening the folder picker with a click and typing a path at once: the first letters, typed
// before the picker's address line took the keyboard, were lost. Every letter typed after the click
// reaches the line, and Enter opens the folder it names.
TEST_F(QuarnDesktop, APathTypedAtOnceAfterTheClickThatOpensTheFolderPickerReachesItWhole) {
    writeSettings();
    test::TempDir home("quarn-home");
    test::writeTestFile(home.file("roms/Chrono Trigger.sfc"), "rom");
    environment = {"HOME=" + home.path()};
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_typed_path_0.png")) << output();
    const std::optional<test::Box> tab = findShown("Emulators");
    ASSERT_TRUE(tab.has_value()) << shownText();
    click(tab->centreX(), tab->centreY());
    const std::optional<test::Box> addFolder = findShown("Add folder");
    ASSERT_TRUE(addFolder.has_value()) << "the Emulators tab did not open:\n" << shownText();

    const std::string typed = "/usr";
    ASSERT_NO_FATAL_FAILURE(clickThenType(addFolder->centreX(), addFolder->centreY(), typed));
    keep("desktop_typed_path_1_typed.png");
    const auto lineIs = [&](const std::string& text) {
        for (const ShownLine& line : shownLines()) {
            if (line.text == text) return true;
        }
        return false;
    };
    EXPECT_TRUE(lineIs(typed)) << "the address line does not hold all of " << typed << ":\n" << shownText();
    tapAndLook(kEnter);
    keep("desktop_typed_path_2_opened.png");
    EXPECT_TRUE(lineIs("[folder] share")) << "Enter did not open " << typed << ":\n" << shownText();
    // Escape leaves the line, and again cancels the picker.
    tapAndLook({kEscape, kEscape});
    ASSERT_TRUE(waitForText([](const std::string& t) { return t.find("Add folder") != std::string::npos; },
                            "desktop_typed_path_3_cancelled.png"))
        << output();
    endQuarn();
}

class QuarnDesktopWithWindowManager : public QuarnDesktop {
protected:
    explicit QuarnDesktopWithWindowManager(int width = 1280, int height = 720) : QuarnDesktop(width, height) {}
    void SetUp() override {
        QuarnDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }
    static std::string describe(const WindowPlace& place) {
        return std::to_string(place.width) + "x" + std::to_string(place.height) + " at " + std::to_string(place.x) + "," +
               std::to_string(place.y) + " in a frame of " + std::to_string(place.frameLeft) + "," +
               std::to_string(place.frameTop) + "," + std::to_string(place.frameRight) + "," +
               std::to_string(place.frameBottom);
    }
};

// While the library is damaged (its message cancelled), Scan Paths: the scan's changes are refused
// and the status line says so; the line the job posts after it in the same second, news of its
// end, does not hide the refusal. Found reading those lines: the news named the scan twice ("Scan
// Paths: Scan Paths failed: ...") and the refusal ended in SQLite's words about the file ("(SQLite:
// database disk image is malformed)"); each says it in the library's own words, the news naming
// the scan once, as its message does.
TEST_F(QuarnDesktopWithWindowManager, ARefusedChangeStaysOnTheStatusLineOverTheNewsAfterIt) {
    if (IsSkipped()) return;
    std::string why;
    ASSERT_TRUE(test::writeDamagedLibrary(data.file("GameLibrary.db"), 200, why)) << why;
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_refused_1_message.png")) << output();
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_refused_2_cancelled.png")) << output();
    // Escape to the covers, Up to Search, Right past "+ Add Game" to "Scan Paths", Enter.
    tapAndLook({kEscape, kUp, kRight, kRight, kEnter});
    const std::string refused = "Could not save the library changes: " + damagedLibraryRefusal();
    const std::string news = "status: Scan Paths failed: The scan changed nothing: " + damagedLibraryRefusal() + ".";
    ASSERT_TRUE(waitFor([&](const test::ScreenPixels&) { return output().find(news) != std::string::npos; },
                        "desktop_refused_3_scanned.png"))
        << output();
    const std::string said = output();
    ASSERT_LT(said.find("status: " + refused), said.find(news)) << "the refusal came first, then the news\n" << said;
    EXPECT_EQ(statusLine(), refused);
    for (size_t line = said.find("status: "); line != std::string::npos; line = said.find("status: ", line + 1)) {
        const std::string text = said.substr(line, said.find('\n', line) - line);
        EXPECT_EQ(text.find("SQLite"), std::string::npos) << text;
        EXPECT_EQ(text.find("Scan Paths: Scan Paths"), std::string::npos) << text;
    }
    // The scan's message says the same.
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_refused_4_message.png")) << output();
    EXPECT_NE(shownText().find("Scan Paths failed: The scan changed nothing"), std::string::npos) << shownText();
    endQuarn();
}

// On a 1280 x 720 screen the first window, title bar and all, fits the screen; each later start
// opens the window exactly where the last one closed, however often Quarn is started.
TEST_F(QuarnDesktopWithWindowManager, TheFirstWindowFitsTheScreenAndEachStartOpensItWhereItWas) {
    if (IsSkipped()) return;
    std::optional<WindowPlace> first;
    for (int start = 1; start <= 3; ++start) {
        ASSERT_NO_FATAL_FAILURE(startQuarn());
        const WindowPlace place = waitForQuarnWindow();
        keep("desktop_window_start_" + std::to_string(start) + ".png");
        ASSERT_GT(place.width, 0) << "no window\n" << output();
        ASSERT_GT(place.frameTop, 0) << "the window manager put no frame around the window";
        if (!first) {
            first = place;
            EXPECT_GE(place.x - place.frameLeft, 0) << describe(place);
            EXPECT_GE(place.y - place.frameTop, 0) << describe(place);
            EXPECT_LE(place.x + place.width + place.frameRight, screenWidth) << describe(place);
            EXPECT_LE(place.y + place.height + place.frameBottom, screenHeight)
                << "the bottom of the window is under the screen's edge: " << describe(place);
        } else {
            EXPECT_EQ(describe(place), describe(*first)) << "start " << start;
        }
        endQuarn();
    }
}

// The program maximised at 3840 x 2160 under a window manager, with frames as slow as a loaded PC
// draws them: the program is held still (stopped) while the keys are pressed, as it is by a long
// frame, so that every key of the step comes in together. Ctrl+A then Backspace clears the search,
// one press of Down moves one row, and Alt, Enter, Down, Enter is File > Exit, which never starts
// the game that had the focus.
class QuarnDesktopAt4K : public QuarnDesktopWithWindowManager {
protected:
    QuarnDesktopAt4K() : QuarnDesktopWithWindowManager(3840, 2160) {}
    // The keys, pressed while the program is stopped, a moment apart as fingers press them; then
    // the frames after the program has taken them all.
    void whileStopped(const std::function<void()>& keys) {
        ASSERT_TRUE(test::holdStill(quarn));
        keys();
        ASSERT_EQ(kill(quarn.pid, SIGCONT), 0);
        settle();
    }
    void press(uint8_t key, bool down) {
        pressKey(key, down);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The covers' placeholders on the screen, top row first.
    static std::vector<test::Box> covers(const test::ScreenPixels& s) {
        std::vector<test::Box> found;
        for (const test::Box& box : s.areas(kPlaceholder, 3)) {
            if (box.width() >= 100 && box.height() >= 100) found.push_back(box);
        }
        std::sort(found.begin(), found.end(), [](const test::Box& a, const test::Box& b) {
            return a.top != b.top ? a.top < b.top : a.left < b.left;
        });
        return found;
    }
    std::vector<std::string> plays() const {
        std::string text;
        readFile(playsFile, text);
        return split(text, '\n', false);
    }
    static constexpr test::Rgb kPlaceholder = {48, 44, 42};
    static constexpr test::Rgb kSelectionOutline = {255, 140, 40};
    const std::string playsFile = logs.file("plays");
};

TEST_F(QuarnDesktopAt4K, KeysOnSlowFramesAreNeitherLostNorDoubled) {
    if (IsSkipped()) return;
    {
        Store& store = Store::instance();
        std::string error;
        ASSERT_TRUE(store.open(data.file("GameLibrary.db"), error)) << error;
        std::vector<std::string> titles;
        for (int i = 0; i < 60; ++i) titles.push_back("Game " + std::to_string(100 + i));
        ASSERT_NO_FATAL_FAILURE(addRecordingEmulator(playsFile, titles));
        store.close();
    }
    test::writeTestFile(data.file("settings.json"),
                        R"({"FirstRun.ChecksShown": true, "Window.Placement": [100, 100, 1420, 940, 1],)"
                        R"( "Storefronts.Enabled": [], "Library.CoverWidth": 150})");
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor([](const test::ScreenPixels& s) { return covers(s).size() >= 40; }, "desktop_4k_0.png"))
        << "the maximised window shows no covers\n" << output();
    const size_t allCovers = covers(last).size();

    // Escape goes to the covers, Up from their top row to Search, Enter edits it.
    tapAndLook({kEscape, kUp, kEnter});
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        tapAndLook({'Z', 'Z', 'Z'});
        ASSERT_TRUE(waitFor([](const test::ScreenPixels& s) { return covers(s).empty(); },
                            "desktop_4k_1_searched_" + std::to_string(round) + ".png"))
            << "the search did not take the typing\n" << output();
        whileStopped([&] {
            press(kControl, true);
            press('A', true);
            press('A', false);
            press(kControl, false);
            press(kBackspace, true);
            press(kBackspace, false);
        });
        ASSERT_TRUE(waitFor([&](const test::ScreenPixels& s) { return covers(s).size() == allCovers; },
                            "desktop_4k_2_cleared_" + std::to_string(round) + ".png"))
            << "Ctrl+A then Backspace did not clear the search\n" << output();
    }

    // Escape leaves the field; down twice (the top bar's second line, then the covers) to the first
    // cover, which is selected. One press of Down on a slow frame moves one row.
    tapAndLook({kEscape, kDown, kDown});
    ASSERT_TRUE(waitFor([](const test::ScreenPixels& s) { return s.find(kSelectionOutline, 8, 140, 200, 200, 300).has_value(); },
                        "desktop_4k_3_first_cover.png"))
        << "no cover is selected\n" << output();
    const std::vector<test::Box> grid = covers(last);
    ASSERT_GE(grid.size(), 2u);
    int rowPitch = 0;
    for (const test::Box& box : grid) {
        if (box.top > grid.front().top + 10) {
            rowPitch = box.top - grid.front().top;
            break;
        }
    }
    ASSERT_GT(rowPitch, 0);
    const int firstTop = last.find(kSelectionOutline, 8, 140, 200, 200, 300)->top;
    whileStopped([&] {
        press(kDown, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));  // a short press
        press(kDown, false);
    });
    keep("desktop_4k_4_down.png");
    const std::optional<test::Box> moved = last.find(kSelectionOutline, 8, 140, 200, 200, 300);
    ASSERT_TRUE(moved.has_value()) << "no cover is selected after Down";
    EXPECT_NEAR(moved->top - firstTop, rowPitch, 4) << "one press of Down moved " << (moved->top - firstTop)
                                                     << " px, a row is " << rowPitch;

    // File > Exit by keys on one slow frame: the program ends, and no game started.
    whileStopped([&] {
        for (const uint8_t key : {kAlt, kEnter, kDown, kEnter}) {
            press(key, true);
            press(key, false);
        }
    });
    EXPECT_EQ(test::waitForExit(quarn, std::chrono::seconds(30)), 0) << "File > Exit did not end Quarn\n" << output();
    EXPECT_TRUE(plays().empty()) << "a game started: " << plays().front();
}

}  // namespace
}  // namespace qn
