// Draws the whole Emulators tab, its panels and windows in a headless ImGui frame: every window and
// ID scope is balanced, and what a frame shows follows the state.
#include <gtest/gtest.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/tab_pages.h"
#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/test_support/key_frames.h"
#include "app/ui/window_state.h"
#include "emulators/tab/add_emulator_panel.h"
#include "emulators/tab/emulators_tab.h"
#include "emulators/tab/edit_emulator_dialog.h"
#include "emulators/tab/emulator_import_export.h"
#include "emulators/tab/game_folders.h"
#include "emulators/tab/launch_arguments_editor.h"
#include "emulators/tab/link_emulators_dialog.h"
#include "emulators/tab/new_emulator_form.h"
#include "emulators/tab/test_support/tab_fixture.h"
#include "library/model/model_tables.h"

namespace qn {
namespace {

class EmulatorsTabDraw : public test::TabFixture {
protected:
    // Frames of a window as large as the display, named `name`, with `draw` inside.
    void drawFullWindow(const char* name, void (*draw)(), int frames) {
        for (int i = 0; i < frames; ++i) {
            imgui.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
                ImGui::Begin(name);
                draw();
                ImGui::End();
            });
        }
    }
    void drawPage(int frames = 2) { drawFullWindow("page", drawEmulatorsTab, frames); }
    void drawArgumentsEditor() {
        imgui.frame([] {
            ImGui::Begin("editor");
            drawLaunchArgumentsEditor();
            ImGui::End();
        });
    }
    bool windowShown(const char* name) {
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        return window != nullptr && window->WasActive;
    }
    ui::HeadlessImGui imgui;
    EmulatorsTabState& state = emulatorsTabState();
};

TEST_F(EmulatorsTabDraw, ThePageAndItsWindowsDrawWithSeveralEmulators) {
    StoreLock lock(store.mutex);
    drawPage();  // an empty store
    addEmulator({.id = "a", .name = "Alpha", .screenScraperSystemId = 4, .linkGroupIDString = "g",
                 .isLinkGroupDefault = true});
    addEmulator({.id = "b", .name = "Beta", .screenScraperSystemId = 4, .linkGroupIDString = "g"});
    addEmulator({.id = "c", .name = "Gamma"});
    addGameFolder("a", FolderPurpose::Games, "/mnt/a");
    addGameFolder("a", FolderPurpose::Covers, "/mnt/covers");
    Emulator& a = *store.findEmulator("a");
    a.prioritizeGameFolders = true;
    store.upsertEmulator(a);
    state.addSearch = "retro";
    state.newFolders = {"/mnt/new"};
    drawPage();
    EXPECT_FALSE(windowShown("Edit emulator"));

    openEditEmulatorWindow(*store.findEmulator("a"));
    openLinkWindow("b");
    importEmulators({{"alpha", "/x", "--x", std::nullopt, std::nullopt, std::nullopt}});
    drawPage();
    EXPECT_TRUE(windowShown("Edit emulator"));
    EXPECT_TRUE(windowShown("Linked emulators###link"));
    EXPECT_TRUE(windowShown("Import conflict###impconf"));
    EXPECT_EQ(state.linkSelection, (std::set<std::string>{"a", "b"}));

    state.compareMode = true;
    openLinkWindow("c");  // no platform
    drawPage();
    EXPECT_TRUE(windowShown("Compare conflict###impconf"));
    EXPECT_TRUE(windowShown("Link emulators###link"));

    // A vanished target closes the windows.
    store.deleteEmulator("c");
    drawPage();
    EXPECT_TRUE(state.linkTargetId.empty());
    EXPECT_EQ(state.pendingConflicts.size(), 1u);
    store.deleteEmulator("a");
    drawPage();
    EXPECT_TRUE(state.pendingConflicts.empty()) << "the conflict's emulator is gone";
    EXPECT_EQ(state.editId, "a") << "the edit window stays open with its note until closed";
}

TEST_F(EmulatorsTabDraw, EscapeClosesTheEditAndLinkWindowsLikeCancel) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "a", .name = "Alpha", .screenScraperSystemId = 4});
    addEmulator({.id = "b", .name = "Beta", .screenScraperSystemId = 4});
    openEditEmulatorWindow(*store.findEmulator("a"));
    drawPage();
    EXPECT_TRUE(windowShown("Edit emulator"));
    imgui.pressKey(ImGuiKey_Escape);
    drawPage(1);
    EXPECT_TRUE(state.editId.empty());
    EXPECT_EQ(store.findEmulator("a")->name, "Alpha");

    openLinkWindow("a");
    drawPage();
    state.linkSelection.insert("b");
    imgui.pressKey(ImGuiKey_Escape);
    drawPage(1);
    EXPECT_TRUE(state.linkTargetId.empty());
    EXPECT_TRUE(store.findEmulator("b")->linkGroupIDString.empty());
}

TEST_F(EmulatorsTabDraw, ATypedProgramPathActsLikeBrowseWhenConfirmed) {
    const auto drawPanel = [this] { drawFullWindow("panel", drawAddEmulatorPanel, 1); };
    drawPanel();
    // Tab moves the keyboard focus from field to field: the display name, the search, the path.
    ImGuiWindow* panel = ImGui::FindWindowByName("panel");
    ImGui::FocusWindow(panel);
    for (int field = 0; field < 3; ++field) {
        imgui.pressKey(ImGuiKey_Tab);
        drawPanel();
        drawPanel();  // the key is let go before it is pressed again
    }
    ASSERT_EQ(GImGui->ActiveId, panel->GetID("##exe"));
    for (const char c : std::string("  '/usr/games/dolphin-emu-nogui'"))
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
    drawPanel();
    EXPECT_EQ(state.newExecutablePath, "  '/usr/games/dolphin-emu-nogui'");
    EXPECT_TRUE(state.newName.empty()) << "nothing happens while the path is being typed";
    imgui.pressKey(ImGuiKey_Enter);
    drawPanel();
    drawPanel();
    EXPECT_EQ(state.newExecutablePath, "/usr/games/dolphin-emu-nogui");
    EXPECT_EQ(state.newName, "Dolphin \xE2\x80\x94 Nintendo GameCube");
    EXPECT_EQ(state.newLaunchTemplate, "--exec=\"{ImagePath}\" --batch");
    EXPECT_EQ(GImGui->ActiveId, 0u);
}

bool noTabBlocks(Tab) {
    return false;
}

// By keys alone, as the main window hands them over: Enter on a preset fills the form and the focus
// goes to the form's next step (the program's path while it has none, then "Add folder", then
// Down to Add), never back to the tab bar, from where the list of presets it stood in has gone.
TEST_F(EmulatorsTabDraw, AfterAPresetTheFocusGoesToTheFormsNextStep) {
    ui::WindowState& window = ui::windowState();
    window = ui::WindowState();
    window.currentTab = Tab::Emulators;
    ui::KeyFrames frames([] {
        ui::drawTabbedWindow({{"Emulators", Tab::Emulators, drawEmulatorsTab}}, noTabBlocks, nullptr, nullptr);
    });
    auto focusedOn = [](const char* label) {
        const ImGuiWindow* page = ImGui::FindWindowByName("Quarn/TabBody_A54DCE1D/emulators_373460E9");
        return GImGui->NavWindow != nullptr && GImGui->NavId == GImGui->NavWindow->GetID(label) &&
               (page == nullptr || GImGui->NavWindow == page);
    };

    frames.frames(2);
    compat::SetNavCursorVisible(true);  // as the keys used so far left it
    state.addSearch = "ppsspp";
    state.focusStep = FormStep::Presets;
    frames.frames(3);
    frames.tap(ImGuiKey_Enter);
    EXPECT_EQ(state.newName, "PPSSPP \xE2\x80\x94 Handheld") << "Enter applied the preset";
    EXPECT_TRUE(state.addSearch.empty());
    frames.frames(2);
    EXPECT_FALSE(window.mainWindowFocused) << "the focus is not back on the tab bar";
    if (state.newExecutablePath.empty()) {
        EXPECT_TRUE(focusedOn("##exe")) << "the program's path is next";
        frames.tap(ImGuiKey_Enter);
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
        frames.type("/usr/games/ppsspp");
        frames.tap(ImGuiKey_Enter);
        EXPECT_EQ(state.newExecutablePath, "/usr/games/ppsspp");
    }
    EXPECT_TRUE(focusedOn("Add folder##pending")) << "with a program, its game folders are next";
    EXPECT_FALSE(window.mainWindowFocused);
    // Found: Down from "Add folder" went to Reset, under it. It goes on to Add, the form's last step.
    frames.tap(ImGuiKey_DownArrow);
    EXPECT_TRUE(focusedOn("Add")) << "Down from Add folder did not reach Add";
    window = ui::WindowState();
}

TEST_F(EmulatorsTabDraw, TheArgumentsEditorDrawsEachView) {
    drawArgumentsEditor();
    state.presetSearch = "nothing matches this";
    drawArgumentsEditor();
    state.editingCatalogId = 20;
    drawArgumentsEditor();
    state.editingCatalogId = 999;  // removed meanwhile: back to the list
    drawArgumentsEditor();
    EXPECT_EQ(launchArgumentsView(), LaunchArgumentsView::List);
    startNewCustomPreset();
    drawArgumentsEditor();
}

}  // namespace
}  // namespace qn
