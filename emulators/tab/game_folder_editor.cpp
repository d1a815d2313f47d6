/*
 * Draws two folder editors, anew each frame. The one for a saved emulator works on the store under
 * its lock and writes changes at once; the one for a new emulator edits a list of paths owned by
 * the caller. The saved editor skips the frame when another thread has the lock; otherwise it
 * draws three lists through drawFolderList and its switches through drawSwitch. Buttons call the
 * functions of game_folders.h, which take the same lock again, so it has to be recursive. Records
 * may move when the store is written, so pointers are looked up again after a write.
 */
#include "emulators/tab/game_folder_editor.h"

#include <mutex>

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/nav_keys.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/tab/game_folders.h"
#include "emulators/tab/tab_widgets.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"

namespace qn {
namespace {

const char* emptyListText(FolderPurpose purpose) {
    switch (purpose) {
    case FolderPurpose::Covers: return "No cover folders yet.";
    case FolderPurpose::Excludes: return "No excluded folders yet.";
    // The literal is split because a hex escape takes in every hex digit after it: the "Add" that
    // follows would be read as part of \x9C.
    default: return "No folders yet. Use \xE2\x80\x9C" "Add folder\xE2\x80\x9D to pick a directory to scan.";
    }
}

void drawFolderList(Store& store, const std::string& emulatorId, FolderPurpose purpose, bool ranked)
    QN_REQUIRES(uiThread, store.mutex) {
    // These pointers lead into the store, so nothing in the loop may change it. Remove only asks a
    // question, and a click on an arrow is noted in `move` and served after the last row.
    const std::vector<GameFolder*> folders = foldersOfPurpose(store, emulatorId, purpose);
    if (folders.empty()) {
        ui::textDisabledWrapped(emptyListText(purpose));
        return;
    }
    const std::string noun = folderNoun(purpose);
    int move = 0;
    size_t moveIndex = 0;
    for (size_t i = 0; i < folders.size(); ++i) {
        const GameFolder& folder = *folders[i];
        // The folder's id keeps the equal button labels of the rows apart, and it stays with the
        // folder when a move changes its row.
        ImGui::PushID(folder.id.c_str());
        const float startX = ImGui::GetCursorPosX();
        const float width = ImGui::GetContentRegionAvail().x;
        if (ranked) {
            // The number is the place in the list, not the stored order: after a removal, orders
            // 0, 2 and 3 still show as 1, 2 and 3.
            ImGui::TextDisabled("%zu", i + 1);
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(folder.folderPath.c_str());
        if (!dirExists(folder.folderPath)) {
            ImGui::SameLine();
            warningText("(not reachable)");
        }
        if (ranked) {
            // startX + width is the right edge of the row. The buttons start a fixed scaled
            // distance before it, whatever the path's length: 150 leaves room for two arrows and
            // Remove, 80 for Remove alone.
            ImGui::SameLine(startX + width - ui::scale(150.0f));
            ImGui::BeginDisabled(i == 0);
            if (ImGui::ArrowButton("up", ImGuiDir_Up)) {
                move = -1;
                moveIndex = i;
            }
            ImGui::EndDisabled();
            // ImGui reports a disabled item as not hovered unless this flag is given, and the
            // first row's Up arrow should explain itself too.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Move up (higher priority)");
            ImGui::SameLine();
            ImGui::BeginDisabled(i + 1 == folders.size());
            if (ImGui::ArrowButton("down", ImGuiDir_Down)) {
                move = 1;
                moveIndex = i;
            }
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                ImGui::SetTooltip("Move down (lower priority)");
            }
            ImGui::SameLine();
        } else {
            ImGui::SameLine(startX + width - ui::scale(80.0f));
        }
        if (ImGui::SmallButton("Remove")) confirmRemove(folder.id, noun);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove this %s path", noun.c_str());
        ImGui::PopID();
    }
    // After the rows, so no row is drawn from a list that changed under it.
    if (move != 0) moveGameFolder(emulatorId, purpose, moveIndex, move);
}

// A switch of the emulator, written as soon as it changes.
void drawSwitch(Store& store, const std::string& emulatorId, const char* label, bool Emulator::*field)
    QN_REQUIRES(store.mutex) {
    // Looked up on each call, because the switch drawn before this one may have written the store.
    // An emulator that is gone draws nothing.
    Emulator* emulator = store.findEmulator(emulatorId);
    if (emulator == nullptr) return;
    bool value = emulator->*field;
    if (ImGui::Checkbox(label, &value)) {
        // The change is made on a copy and handed to the store, so the record itself is changed
        // only by the upsert. `field` names the member, which lets one function serve every
        // switch.
        Emulator changed = *emulator;
        changed.*field = value;
        store.upsertEmulator(changed);
    }
}

}  // namespace

void drawGameFolderEditor(const std::string& emulatorId) QN_REQUIRES(uiThread) {
    Store& store = Store::instance();
    // Waiting here would freeze the window for as long as a job holds the store, so a failed try
    // shows a line of text and leaves the rest to a later frame.
    if (!store.mutex.try_lock()) {
        ui::textDisabledWrapped("Updating the library...");
        return;
    }
    // Takes over the lock that try_lock already got, so every return below releases it. Locking
    // again here would leave one level held for good.
    StoreLock lock(store.mutex, std::adopt_lock);
    const Emulator* emulator = store.findEmulator(emulatorId);
    if (emulator == nullptr) return;
    // A copy, because the record behind `emulator` may move when a switch below writes the store.
    const std::string id = emulator->id;

    compat::SeparatorText("Game folders");
    ui::textDisabledWrapped(
        "Scan looks only at this folder's files and immediate subfolders. Each file and each subfolder is one game "
        "(bin/cue sets in a folder stay one title). Nested folders inside a game folder are not scanned. Folder "
        "changes are saved right away.");
    drawFolderList(store, id, FolderPurpose::Games, emulator->prioritizeGameFolders);
    // ImGui hides the text after ## but counts it in the button's identity, which keeps the three
    // "Paste path" buttons of this editor apart.
    if (ImGui::Button("Add folder##games")) addGameFolderFromPicker(id, FolderPurpose::Games);
    ImGui::SameLine();
    if (ImGui::Button("Paste path##games")) addGameFolderFromClipboard(id, FolderPurpose::Games);

    drawSwitch(store, id, "Prioritize game folders", &Emulator::prioritizeGameFolders);
    // The switch may just have written the emulator, so the old pointer is dropped. The text below
    // then shows the new value in this same frame, while the arrows in the list above follow in
    // the next.
    emulator = store.findEmulator(id);
    if (emulator == nullptr) return;
    ui::textDisabledWrapped(
        emulator->prioritizeGameFolders
            ? "A game in more than one folder shows once in the library, from the highest folder in the list (1 is "
              "the top). If that copy is missing, for example when its drive is unplugged, the next folder's copy is "
              "used. Use the arrows to change the order. The game's Info lists every folder it's in."
            : "Off: every game in every folder shows in the library. Turn on to rank the folders, so a game in more "
              "than one folder (for example on this PC and on an external drive) shows once, from the highest "
              "folder.");
    drawSwitch(store, id, "Auto-link multi-disc games on scan", &Emulator::autoLinkMultiDiscGames);
    ui::textDisabledWrapped(
        "When enabled, scanning the library links discs with matching titles (e.g. Final Fantasy IX Disc 1-4) so "
        "cover art and metadata stay in sync.");

    compat::SeparatorText("Cover folders");
    ui::textDisabledWrapped(
        "Add folders that contain cover images. On scan, a file whose name matches a game (same name before the "
        "extension) is used as that game's cover.");
    drawSwitch(store, id, "Prioritize ScreenScraper art over local covers", &Emulator::preferScreenScraperCovers);
    ui::textDisabledWrapped(
        "If off, local cover folders are preferred as the auto-selected primary cover. All discovered covers are "
        "still saved in the game's cover list.");
    drawFolderList(store, id, FolderPurpose::Covers, false);
    if (ImGui::Button("Add cover folder")) addGameFolderFromPicker(id, FolderPurpose::Covers);
    ImGui::SameLine();
    if (ImGui::Button("Paste path##covers")) addGameFolderFromClipboard(id, FolderPurpose::Covers);

    compat::SeparatorText("Exclude these folders from Scans");
    ui::textDisabledWrapped("Anything inside these folders is skipped when scanning game folders for this emulator.");
    drawFolderList(store, id, FolderPurpose::Excludes, false);
    if (ImGui::Button("Add folder...##excl")) addGameFolderFromPicker(id, FolderPurpose::Excludes);
    ImGui::SameLine();
    if (ImGui::Button("Paste path##excl")) addGameFolderFromClipboard(id, FolderPurpose::Excludes);
}

namespace {

// The last item has the focus and Down was pressed: its move is dropped for the caller to serve.
bool downFromLastItem() {
    // Both questions are about the item drawn last, so the call belongs right after its button,
    // before another item is drawn.
    if (!ImGui::IsItemFocused() || ui::navigationMoveAsked() != ImGuiDir_Down) return false;
    ui::cancelNavigationMove();
    return true;
}

}  // namespace

bool drawPendingGameFolders(std::vector<std::string>& pending, bool focusAddFolder) QN_REQUIRES(uiThread) {
    compat::SeparatorText("Game folders");
    ui::textDisabledWrapped(
        "Folders Quarn scans for this emulator's games. Each file and each subfolder in them is one game. You can "
        "add cover and excluded folders later with Edit.");
    for (size_t i = 0; i < pending.size(); ++i) {
        // Pending paths have no record id, so the row number tells the Remove buttons apart.
        ImGui::PushID(static_cast<int>(i));
        const float startX = ImGui::GetCursorPosX();
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::TextUnformatted(pending[i].c_str());
        ImGui::SameLine(startX + width - ui::scale(80.0f));
        // The click is kept until the tooltip is done and PopID has run; erasing and leaving the
        // loop earlier would leave the ID stack unbalanced.
        const bool remove = ImGui::SmallButton("Remove");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove this game folder");
        ImGui::PopID();
        if (remove) {
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            break;  // the rows after it are drawn from the next frame on
        }
    }
    const bool add = ImGui::Button("Add folder##pending");
    if (focusAddFolder) ui::restoreNavFocus(false);
    // Asked before the picker and before "Paste path" is drawn, while "Add folder" is still the
    // last item.
    bool down = downFromLastItem();
    if (add) {
        if (std::optional<std::string> chosen = ui::pickFolder("Choose a game folder", "")) {
            addPendingFolder(pending, *chosen);
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Paste path##pending")) {
        if (std::optional<std::string> path = folderPathFromClipboard()) addPendingFolder(pending, *path);
    }
    // The call stands on the left of || so that it runs even when the first button has already
    // answered true.
    down = downFromLastItem() || down;
    return down;
}

}  // namespace qn
