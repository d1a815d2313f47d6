/*
 * Checks the empty-section messages at two levels. A table calls emptySectionText directly and
 * compares whole messages; a fixture then draws the real library tab in a headless window and
 * searches the frame's text. The second level shows that the tab builds its message from live
 * data: the section, key and search text in libraryState() and the games in the store. The steps
 * of that test build on one another, so their order matters.
 */
#include "library/ui/empty_section.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "library/logic/collections.h"
#include "library/ui/library_state.h"
#include "library/ui/library_tab.h"
#include "library/ui/test_support/library_fixture.h"
#include "testing/ui/headless_ui.h"

namespace qn {
namespace {

TEST(EmptySection, EachEmptySectionSaysWhatFillsIt) {
    const std::string addFolders =
        "No games here yet. Add game folders to your emulators on the Emulators tab, then click Scan Paths.";
    struct Case {
        const char* what;
        EmptySection shown;
        std::string expected;
    };
    // Each shown value is filled in member order: section, libraryEmpty, searchText,
    // severalFoldersOnly.
    const Case cases[] = {
        {"Recent of a full library that was never played", {Section::Recent, false, "", false},
         "Games you play appear here."},
        {"a really empty library, whatever the section", {Section::Recent, true, "", false}, addFolders},
        {"All of an empty library", {Section::All, true, "", false}, addFolders},
        {"a search with no match", {Section::All, false, "zelda", false}, "No games match \u201Czelda\u201D."},
        {"a search in Recent", {Section::Recent, false, "zelda", false}, "No games match \u201Czelda\u201D."},
        {"the several-folders filter with no match", {Section::All, false, "", true},
         "No game here lies in more than one of its emulator's game folders."},
        {"an empty collection", {Section::Collection, false, "", false},
         "No games in this collection yet. Add games or platforms to it in Manage Collections."},
        {"an emulator without games", {Section::Emulator, false, "", false},
         "No games for this emulator yet. Add its game folders on the Emulators tab, then click Scan Paths."},
        {"a link group without games", {Section::Group, false, "", false},
         "No games for this emulator yet. Add its game folders on the Emulators tab, then click Scan Paths."},
        {"PC Games without any", {Section::PcGames, false, "", false},
         "No PC games yet. Add one with + Add Game, or click Import Storefront Installed Games."},
        {"Discover with nothing left", {Section::Discover, true, "", false},
         "Nothing to recommend: you already have every game on the list, or hid the rest."},
    };
    for (const Case& c : cases) {
        // All rows share one EXPECT line, so the trace is what names the failing row; EXPECT lets
        // the remaining rows run.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(emptySectionText(c.shown), c.expected);
    }
}

// The tab shows the text of the section it shows, with what the store holds.
class EmptySectionInTheTab : public test::LibraryFixture {
protected:
    // Clears the signature so that tiles from the previous step are not taken as current, then
    // draws twice and returns the second frame's text, after the change has had a full frame to
    // settle.
    std::string shown() {
        libraryState().tilesSignature.clear();
        ui.frame();
        return ui.frame();
    }
    // The window fills the display, and NoSavedSettings keeps its placement out of ImGui's
    // settings, so no earlier run can affect the layout.
    test::HeadlessUi ui{[] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("Quarn", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        drawLibraryTab();
        ImGui::End();
    }};
};

TEST_F(EmptySectionInTheTab, AFullLibrarySaysWhatFillsEachEmptySection) {
    const std::string addFolders = "No games here yet. Add game folders";
    LibraryState& state = libraryState();
    state.section = Section::Recent;
    EXPECT_NE(shown().find(addFolders), std::string::npos) << "a library with no game at all";

    // One game that was never played: the library stops being empty while Recent still has nothing
    // to show, which must change the message.
    addEmulator({.id = "snes", .name = "Super Nintendo"});
    addGame({.id = "snes0", .title = "Chrono Trigger", .romPath = dir.file("roms/snes0.sfc"),
             .emulatorIDString = "snes"});
    std::string text = shown();
    EXPECT_NE(text.find("Games you play appear here."), std::string::npos) << text;
    EXPECT_EQ(text.find(addFolders), std::string::npos) << text;

    // The collection has neither picked games nor sources, so it stays empty although the store
    // holds a game.
    collections::upsert({"c1", "Favourites", {}, {}});
    state.section = Section::Collection;
    state.sectionKey = "c1";
    text = shown();
    EXPECT_NE(text.find("No games in this collection yet."), std::string::npos) << text;

    // All would show Chrono Trigger here, so it is the search alone that empties the view.
    state.section = Section::All;
    state.searchText = "zelda";
    text = shown();
    EXPECT_NE(text.find("No games match \u201Czelda\u201D."), std::string::npos) << text;
}

}  // namespace
}  // namespace qn
