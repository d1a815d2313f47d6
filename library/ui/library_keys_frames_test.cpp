// The Library tab in headless frames driven by keyboard events the way the frame loop hands them to
// ImGui (the key queue, Enter as activation): each key in each area of the tab ends where the help
// text's "Arrow keys move like the D-pad, Enter acts like A, Esc like B" says, and the Info column
// never shows (or plays) another game than the selected one.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "app/ui/input_mode.h"
#include "app/ui/test_support/key_frames.h"
#include "app/ui/messages.h"
#include "app/ui/tab_pages.h"
#include "foundation/task_queue.h"
#include "app/ui/window_state.h"
#include "emulators/test_support/launch_test_support.h"
#include "foundation/jobs.h"
#include "foundation/settings.h"
#include "library/ui/add_pc_game.h"
#include "library/ui/test_support/library_fixture.h"
#include "library/ui/library_state.h"
#include "library/ui/library_tab.h"
#include "library/ui/remove_games.h"

namespace qn::library_keys_frames_test {
namespace {

bool neverBlocks(Tab) {
    return false;
}

void drawPage() {
    ui::drawTabbedWindow({{"Library", Tab::Library, drawLibraryTab}}, neverBlocks, nullptr, nullptr);
    input::updateInputMode();
    ui::drawMessages();
}

enum class Start { TabHeader, Sidebar, Covers, CoversWithInfo, Info };

constexpr int kSidebar = static_cast<int>(FocusArea::Sidebar);
constexpr int kContent = static_cast<int>(FocusArea::Content);
constexpr int kDetails = static_cast<int>(FocusArea::Details);
constexpr int kTop = static_cast<int>(FocusArea::Top);

class LibraryKeyFrames : public test::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Ok);
        Settings::instance().set("Library.CoverWidth", 150.0);
        Settings::instance().set("Library.ShowsTitles", true);
        ui::WindowState& window = ui::windowState();
        window.controllerMode = false;
        window.currentTab = Tab::Library;
        window.navFocusPending = false;
        window.focusTabBody = false;
        addEmulator({.id = "snes", .name = "Super Nintendo",
                     .executablePath = test::installRecorder(dir.file("emulator/snes-emu")),
                     .launchArgumentTemplate = "{rom}"});
        const char* titles[] = {"Chrono Trigger", "EarthBound", "F-Zero", "Kirby Super Star", "Mega Man X",
                                "Secret of Mana", "Star Fox", "Super Metroid"};
        int i = 0;
        for (const char* title : titles) {
            const std::string id = "snes" + std::to_string(i++);
            test::writeTestFile(dir.file("roms/" + id + ".sfc"), "rom");
            addGame({.id = id, .title = title, .romPath = dir.file("roms/" + id + ".sfc"), .emulatorIDString = "snes"});
        }
        addGame({.id = "pc0", .title = "Portal", .romPath = dir.file("pc/Portal/portal.sh")});
        for (int f = 0; f < 3; ++f) frame();
    }

    void frame() { keyFrames.frame(); }
    void frames(int count) { keyFrames.frames(count); }
    void tap(ImGuiKey key) { keyFrames.tap(key); }

    void startAt(Start start) {
        LibraryState& state = libraryState();
        switch (start) {
        case Start::TabHeader:
            ui::windowState().navFocusPending = true;
            break;
        case Start::Sidebar:
            state.focusRequestArea = kSidebar;
            state.focusRequestPending = true;
            break;
        case Start::CoversWithInfo:
            state.detailsGameId = "snes0";
            [[fallthrough]];
        case Start::Covers:
            state.selectedGameId = "snes0";
            state.focusRequestArea = kContent;
            state.focusRequestPending = true;
            break;
        case Start::Info:
            state.selectedGameId = "snes0";
            state.detailsGameId = "snes0";
            state.focusRequestArea = kDetails;
            state.focusRequestPending = true;
            break;
        }
        frames(4);
    }

    ui::KeyFrames keyFrames{drawPage, [] { ui::runMainThreadTasks(); }};
};

TEST_F(LibraryKeyFrames, EachKeyInEachAreaDoesWhatTheHelpTextSays) {
    struct Case {
        const char* what;
        Start start;
        std::vector<ImGuiKey> keys;
        int focusArea;
        std::string selected;  // "" for any
        bool infoOpen;
        bool plays;  // the selected game starts
    };
    const Case cases[] = {
        {"sidebar, Right: onto the covers", Start::Sidebar, {ImGuiKey_RightArrow}, kContent, "snes0", false, false},
        {"sidebar, Enter (A): onto the covers", Start::Sidebar, {ImGuiKey_Enter}, kContent, "snes0", false, false},
        // The top bar takes two lines in this window: Down goes through both, then to the covers.
        {"tab header, Down: the search field, the top bar's second line, then the covers below", Start::TabHeader,
         {ImGuiKey_DownArrow, ImGuiKey_DownArrow, ImGuiKey_DownArrow}, kContent, "snes0", false, false},
        {"covers, Right: the next cover is the selection", Start::Covers, {ImGuiKey_RightArrow}, kContent, "snes1",
         false, false},
        {"covers, Left from the first column: the sidebar's selected line", Start::Covers, {ImGuiKey_LeftArrow},
         kSidebar, "snes0", false, false},
        {"covers, Left, Right: there and back", Start::Covers, {ImGuiKey_LeftArrow, ImGuiKey_RightArrow}, kContent,
         "snes0", false, false},
        {"covers, Up from the top row: Search above, not the sidebar", Start::Covers, {ImGuiKey_UpArrow}, kTop, "snes0",
         false, false},
        {"covers, Up, Left: from Search to the sidebar's selected line", Start::Covers,
         {ImGuiKey_UpArrow, ImGuiKey_LeftArrow}, kSidebar, "snes0", false, false},
        {"covers, Up, Down twice: through the top bar's two lines back to the covers", Start::Covers,
         {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_DownArrow}, kContent, "snes0", false, false},
        {"sidebar, Enter on the empty Recent, Escape, Down, Enter: the arrows go on to All's covers",
         Start::Sidebar, {ImGuiKey_UpArrow, ImGuiKey_Enter, ImGuiKey_Escape, ImGuiKey_DownArrow, ImGuiKey_Enter},
         kContent, "snes0", false, false},
        {"top bar, Escape (B): back to the covers", Start::TabHeader, {ImGuiKey_Escape}, kContent, "snes0", false,
         false},
        {"tab header, Enter (A): opens the tab and moves into it", Start::TabHeader, {ImGuiKey_Enter}, kContent,
         "snes0", false, false},
        {"covers, Enter: plays the selected game", Start::Covers, {ImGuiKey_Enter}, kContent, "snes0", false, true},
        {"covers, Escape (B): closes the Info column", Start::CoversWithInfo, {ImGuiKey_Escape}, kContent, "snes0",
         false, false},
        {"covers with Info closed, Escape: nothing to close", Start::Covers, {ImGuiKey_Escape}, kContent, "snes0",
         false, false},
        {"Info column, Escape (B): back to the covers, Info stays", Start::Info, {ImGuiKey_Escape}, kContent, "snes0",
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        libraryState() = LibraryState{};
        frames(3);
        const std::string record = test::expectRecordAt(dir.file(std::string("record-") + std::to_string(&c - cases)));
        startAt(c.start);
        for (const ImGuiKey key : c.keys) tap(key);
        const LibraryState& state = libraryState();
        EXPECT_EQ(state.focusArea, c.focusArea);
        if (!c.selected.empty()) {
            EXPECT_EQ(state.selectedGameId, c.selected);
        }
        EXPECT_EQ(!state.detailsGameId.empty(), c.infoOpen);
        if (c.infoOpen) {
            EXPECT_EQ(state.detailsGameId, state.selectedGameId);
        }
        if (c.plays) {
            const auto started = test::waitForRecord(record);
            ASSERT_TRUE(started) << "the game did not start";
            EXPECT_EQ(started->args.back(), dir.file("roms/" + c.selected + ".sfc"));
            // The start is settled from a job once the program ended; its answer must not land in
            // the next case.
            ASSERT_TRUE(jobRunner().waitUntilIdle(std::chrono::seconds(20)));
            frames(3);
        } else {
            EXPECT_FALSE(fileExists(record)) << "nothing starts";
        }
    }
}

TEST_F(LibraryKeyFrames, TheInfoColumnAlwaysShowsTheSelectedGame) {
    LibraryState& state = libraryState();
    startAt(Start::CoversWithInfo);
    ASSERT_EQ(state.detailsGameId, "snes0");
    // The focus goes up to the top bar, where "+ Add Game" is.
    startAt(Start::TabHeader);
    tap(ImGuiKey_DownArrow);

    // "+ Add Game" selects the new game: the open column follows it.
    ASSERT_EQ(addPcGameAt(dir.file("pc/Hollow Knight/start.sh")), AddPcGameResult::Added);
    const std::string added = state.selectedGameId;
    frames(3);
    EXPECT_EQ(state.detailsGameId, added);
    EXPECT_EQ(test::storedGame(added)->title, "Hollow Knight") << "a launch script is named after its folder";

    // A search that hides the selected game moves the selection onto the game it finds: the column
    // never shows (with Play and Remove) a game the grid does not.
    state.searchText = "mana";
    frames(3);
    ASSERT_EQ(state.tiles.size(), 1u);
    EXPECT_EQ(state.selectedGameId, "snes5");
    EXPECT_EQ(state.detailsGameId, "snes5");
    // A search that finds nothing leaves nothing to show: the column closes.
    state.searchText = "no such game";
    frames(3);
    ASSERT_TRUE(state.tiles.empty());
    EXPECT_TRUE(state.selectedGameId.empty());
    EXPECT_TRUE(state.detailsGameId.empty());
    state.searchText = "mana";
    frames(3);
    // Into the covers: the found game is the selection, and the column opened on it shows it.
    state.focusRequestArea = kContent;
    state.focusRequestPending = true;
    frames(3);
    EXPECT_EQ(state.selectedGameId, "snes5");
    state.detailsGameId = state.selectedGameId;
    frames(1);
    EXPECT_EQ(state.detailsGameId, "snes5");

    // Another section keeps both together.
    state.searchText.clear();
    pickSection(Section::PcGames, "");
    frames(3);
    EXPECT_EQ(state.detailsGameId, state.selectedGameId);

    // However the two came apart, the next frame puts the column back on the selection.
    state.detailsGameId = "snes3";
    frames(1);
    EXPECT_EQ(state.detailsGameId, state.selectedGameId);

    // Removing the selected game closes the column.
    removeFromLibrary(state.selectedGameId);
    frames(2);
    EXPECT_TRUE(state.selectedGameId.empty());
    EXPECT_TRUE(state.detailsGameId.empty());
}

}  // namespace
}  // namespace qn::library_keys_frames_test
