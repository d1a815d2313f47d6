/*
 * Draws one configured emulator as a card and carries out its deletion. drawEmulatorCard works on
 * a copy of the emulator, finds its link group, puts the text lines on the left and the buttons on
 * the right, and sends each click on to a window, a question or a callback. The drawing code
 * expects its caller to hold the store lock, while removeConfiguredEmulator takes that lock
 * itself. A confirmed delete runs through deleteConfiguredEmulator, which first changes the store
 * and then brings the tab's state and the library into line with the result.
 */
#include "emulators/tab/emulator_card.h"

#include <algorithm>
#include <functional>

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/messages.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/catalog_match.h"
#include "emulators/systems.h"
#include "emulators/tab/edit_emulator_dialog.h"
#include "emulators/tab/emulators_tab_state.h"
#include "emulators/tab/game_folders.h"
#include "emulators/tab/link_emulators_dialog.h"
#include "emulators/tab/tab_widgets.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/logic/library_jobs.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"

namespace qn {
namespace {

// The one callback that setShowEmulatorGames and the button share. It is built on first use, so it
// exists whenever the setter runs, and it is empty until then.
std::function<void(const std::string&)>& showEmulatorGames() {
    static std::function<void(const std::string&)> show;
    return show;
}

void confirmDelete(const Emulator& emulator) {
    // The action keeps its own copy of the id, because the reference points at a local copy inside
    // drawEmulatorCard that ends with that call.
    const std::string id = emulator.id;
    ui::showAction("Delete emulator",
                   "Delete " + emulator.name + "? Its folder list is removed too, and its games leave the library.",
                   "Delete", [id]() QN_REQUIRES(uiThread) { deleteConfiguredEmulator(id); }, true);
}

// The left half: what the emulator is. Its lines wrap before the buttons on its right.
void drawCardDetails(Store& store, const Emulator& emulator, const std::optional<links::Group>& group)
    QN_REQUIRES(uiThread, store.mutex) {
    drawHeading(emulator.name);
    // Stored text goes through "%s" so that a percent sign in a path or template is printed and
    // not read as a format.
    ImGui::TextDisabled("%s", emulator.executablePath.c_str());
    // An empty path gets no warning; only a path that was given and is missing on disk does.
    if (!emulator.executablePath.empty() && !fileExists(emulator.executablePath)) {
        ImGui::SameLine();
        warningText("(not found)");
    }
    ImGui::TextDisabled("%s", emulator.launchArgumentTemplate.c_str());
    if (!emulator.supportedFileTypesCSV.empty()) {
        ImGui::TextDisabled("Supported File Types: %s", emulator.supportedFileTypesCSV.c_str());
    }
    ImGui::TextDisabled("Platform: %s", platformLabel(emulator).c_str());
    ImGui::TextDisabled("Cover art: %s", findCoverAspectPreset(emulator.coverAspectRatioRaw).label);
    const std::string folders = gameFoldersLine(store, emulator);
    if (folders.empty()) warningText("No game folders yet. Click Edit... to add one.");
    else ImGui::TextDisabled("%s", folders.c_str());
    if (group) ImGui::TextDisabled("%s", linkedLine(*group, emulator).c_str());
}

}  // namespace

void setShowEmulatorGames(std::function<void(const std::string& emulatorId)> show) QN_REQUIRES(uiThread) {
    showEmulatorGames() = std::move(show);
}

void drawHeading(const std::string& text) QN_REQUIRES(uiThread) {
    ImFont* font = ui::windowState().headingFont;
    // The same local pointer decides the push and the pop, so the font stack stays balanced.
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::TextUnformatted(text.c_str());
    if (font != nullptr) ImGui::PopFont();
}

std::string platformLabel(const Emulator& emulator) {
    if (emulator.screenScraperSystemId) return systems::displayName(*emulator.screenScraperSystemId);
    // Detection can find a platform that carries no system id, and that case also ends at "Not
    // set".
    if (std::optional<EmulatorPlatform> platform = emulatorPlatform(&emulator); platform && platform->systemId) {
        return systems::displayName(*platform->systemId);
    }
    return "Not set";
}

std::string gameFoldersLine(Store& store, const Emulator& emulator) QN_REQUIRES(store.mutex) {
    std::vector<std::string> paths;
    for (const GameFolder* folder : store.foldersOf(emulator.id)) {
        // Folders kept for other purposes, such as covers, are left out of the line.
        if (folderPurposeFromString(folder->folderPurpose) == FolderPurpose::Games) paths.push_back(folder->folderPath);
    }
    return paths.empty() ? std::string() : "Game folders: " + join(paths, ", ");
}

std::string linkedLine(const links::Group& group, const Emulator& emulator) {
    // The escapes are the UTF-8 bytes of the chain sign and the middle dot. The space after each
    // one matters, since a hex escape would swallow a following hex digit.
    std::string line = "\xE2\x9B\x93 Linked with " + join(group.otherMemberNames(emulator.id), ", ") + " in " + group.name + " \xC2\xB7 ";
    const bool isDefault = group.defaultEmulator != nullptr && equalsIgnoreCase(group.defaultEmulator->id, emulator.id);
    if (isDefault) line += "opens " + group.name + " games by default";
    else line += "default is " + (group.defaultEmulator ? group.defaultEmulator->name : std::string());
    return line;
}

void drawEmulatorCard(Store& store, Emulator* emulator, float h) QN_REQUIRES(uiThread, store.mutex) {
    if (emulator == nullptr) return;
    const Emulator shown = *emulator;  // the actions below may change the store under the pointer
    // Every card uses the same button labels, so the emulator id scopes them; without it the
    // buttons of two cards would clash.
    ImGui::PushID(shown.id.c_str());
    const std::optional<links::Group> group = links::groupOf(store, shown.id);

    // Where the same-line call below puts the buttons, in the window's own coordinates.
    const float buttonsX = h - ui::scale(250.0f);
    // SameLine adds the group offset to its position but the wrap position does not, so it is
    // added here. With buttonsX 650, an offset of 10 and a spacing of 8, the text wraps at 652.
    const float wrapX = buttonsX + ImGui::GetCurrentWindow()->DC.GroupOffset.x - ImGui::GetStyle().ItemSpacing.x;
    ImGui::BeginGroup();
    // ImGui takes 0 as "wrap at the window's edge" and a negative value as "do not wrap", so a
    // narrow card is held at 1 or more.
    ImGui::PushTextWrapPos(std::max(wrapX, 1.0f));
    drawCardDetails(store, shown, group);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();

    ImGui::SameLine(buttonsX);
    // The group keeps "Show games" aligned under "Link..." on the second row, and makes all four
    // buttons one item for the context menu below.
    ImGui::BeginGroup();
    bool focused = false;
    if (ImGui::Button("Link...")) openLinkWindow(shown.id);
    // This asks about the last item only, so it has to follow each button before another one is
    // drawn.
    focused |= ImGui::IsItemFocused();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Link with other emulators for the same platform");
    ImGui::SameLine();
    if (ImGui::Button("Edit...")) openEditEmulatorWindow(shown);
    focused |= ImGui::IsItemFocused();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Edit this emulator and its folders");
    ImGui::SameLine();
    if (ui::dangerButton("Delete")) confirmDelete(shown);
    focused |= ImGui::IsItemFocused();
    // Calling an empty std::function throws, hence the test before the call.
    if (ImGui::Button("Show games") && showEmulatorGames()) showEmulatorGames()(shown.id);
    focused |= ImGui::IsItemFocused();
    ImGui::EndGroup();

    // Right click over the buttons, or the pad's X while one of them has the focus.
    if (focused && compat::isGamepadKeyPressed(compat::GamepadKey::FaceLeft, false)) ImGui::OpenPopup("emuctx");
    if (ImGui::BeginPopupContextItem("emuctx")) {
        if (ImGui::MenuItem("Link Emulators...")) openLinkWindow(shown.id);
        if (group) {
            const std::string unlink = "Unlink from " + group->name;
            if (ImGui::MenuItem(unlink.c_str())) {
                links::unlinkEmulator(store, shown.id);
                refreshLibraryAfterLinkChange();
            }
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

std::optional<bool> removeConfiguredEmulator(const std::string& emulatorId) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    const Emulator* emulator = store.findEmulator(emulatorId);
    if (emulator == nullptr) return std::nullopt;
    // Read before the batch, because the pointer must not be used once the emulator is deleted.
    const bool wasLinked = !emulator->linkGroupIDString.empty();
    // Its games go with it: left in the library without an emulator they would pass for PC games,
    // and "Play" would hand their files to the desktop.
    std::vector<std::string> gameIds;
    // The ids are collected first, so that the deletion does not change the list while it is
    // walked. Only the owning emulator counts here, not the one chosen under "Launch with".
    for (const Game& game : store.games) {
        if (equalsIgnoreCase(game.emulatorIDString, emulatorId)) gameIds.push_back(game.id);
    }
    store.batch([&]() QN_REQUIRES(store.mutex) {
        // A failed delete leaves the body before the groups are touched. The groups are repaired
        // last, when the emulator is no longer among their members.
        if (!store.deleteGames(gameIds) || !store.deleteEmulator(emulatorId)) return;
        links::normalizeGroups(store);
    });
    return wasLinked;
}

void deleteConfiguredEmulator(const std::string& emulatorId) QN_REQUIRES(uiThread) {
    const std::optional<bool> wasLinked = removeConfiguredEmulator(emulatorId);
    // None means there was no such emulator, which differs from false: deleted, but not linked.
    if (!wasLinked) return;
    EmulatorsTabState& state = emulatorsTabState();
    if (state.editId == emulatorId) state.editId.clear();
    if (*wasLinked) refreshLibraryAfterLinkChange();
}

}  // namespace qn
