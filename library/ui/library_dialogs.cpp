/*
 * Both dialogs are steered by the library state record: a set id shows the dialog, and clearing it
 * closes the dialog on Save, Cancel or when the game is gone. The link window fills its list from
 * linkDiscCandidates each frame, keeps the ticks in linkDiscsPicked and writes nothing until Save
 * hands them to saveLinkedDiscs. It works under the caller's store lock, while the rename popup
 * takes the lock itself, just for the renaming.
 */
#include "library/ui/library_dialogs.h"

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/scan/disc_sets.h"
#include "library/scan/link_groups.h"
#include "library/scan/titles.h"
#include "library/ui/library_state.h"

namespace qn {

// The pointers lead into store.games, so they hold only under the lock and until the list of games
// changes.
std::vector<const Game*> linkDiscCandidates(Store& store, const Game& game, const std::string& filter)
    QN_REQUIRES(store.mutex) {
    // Emulator ids are compared in lower case on both sides, so a game stored with "DUCK" still
    // belongs to the emulator "duck".
    std::set<std::string> emulators;
    if (const auto group = links::groupOf(store, game.emulatorIDString)) {
        for (const Emulator* member : group->members) emulators.insert(toLower(member->id));
    } else {
        emulators.insert(toLower(game.emulatorIDString));
    }
    std::vector<const Game*> candidates;
    for (const Game& other : store.games) {
        if (!emulators.count(toLower(other.emulatorIDString))) continue;
        // Title and file name are searched as one text, so "ff9" finds a game whose file is
        // ff9-1.cue whatever its title says.
        if (!filter.empty() && !containsIgnoreCase(other.displayTitle() + " " + fileName(other.romPath), filter)) continue;
        candidates.push_back(&other);
    }
    titles::sortByTitle(candidates);
    return candidates;
}

void saveLinkedDiscs(Store& store, const std::string& gameId, const std::set<std::string>& picked)
    QN_REQUIRES(store.mutex) {
    if (const Game* game = store.findGame(gameId)) {
        // The ids are copied first, so no game is unlinked while the set's pointers are still
        // being walked.
        std::vector<std::string> dropped;
        for (const Game* member : discsets::setOf(store, *game)) {
            if (!picked.count(member->id)) dropped.push_back(member->id);
        }
        for (const std::string& id : dropped) discsets::unlinkGame(store, id);
    }
    // With {a, b, c} linked and {a, c} picked, b has been unlinked above and a and c are linked
    // here. A single pick cannot form a set, so the game itself is unlinked.
    if (picked.size() >= 2) {
        discsets::linkGames(store, {picked.begin(), picked.end()});
    } else {
        discsets::unlinkGame(store, gameId);
    }
}

void drawLinkDiscsWindow(Store& store) QN_REQUIRES(uiThread, store.mutex) {
    LibraryState& state = libraryState();
    if (state.linkDiscsGameId.empty()) return;
    const Game* game = store.findGame(state.linkDiscsGameId);
    if (game == nullptr) {
        state.linkDiscsGameId.clear();
        return;
    }
    const std::string gameId = game->id;
    ImGui::SetNextWindowSize(ImVec2(ui::scale(560.0f), ui::scale(520.0f)), ImGuiCond_FirstUseEver);
    bool open = true;
    // ImGui wants End even when Begin returns false, as for a collapsed window, and the close
    // button can be pressed in that state too.
    if (!ImGui::Begin("Link Discs", &open)) {
        ImGui::End();
        if (!open) state.linkDiscsGameId.clear();
        return;
    }
    ui::textWrapped("Choose every disc of \u201C" + titles::multiDiscKey(*game) +
                    "\u201D. Linked discs share cover art and metadata.");
    ui::searchField("##discfilter", "Filter", &state.discFilter, -1.0f);
    compat::BeginChild("discs", ImVec2(0.0f, -1.4f * ImGui::GetFrameHeightWithSpacing()),
                       compat::ChildFlags_Border | compat::ChildFlags_NavFlattened, 0);
    for (const Game* candidate : linkDiscCandidates(store, *game, state.discFilter)) {
        // The id after "##" is not shown; it keeps two games with the same title and file name
        // apart for ImGui.
        const std::string label = candidate->displayTitle() + "  \u00B7  " + fileName(candidate->romPath) + "##" + candidate->id;
        // The picks live in the state by id, so a ticked game that the filter hides stays picked
        // and is saved.
        bool ticked = state.linkDiscsPicked.count(candidate->id) > 0;
        if (ImGui::Checkbox(label.c_str(), &ticked)) {
            if (ticked) {
                state.linkDiscsPicked.insert(candidate->id);
            } else if (candidate->id != gameId) {
                // The window's own game stays ticked.
                state.linkDiscsPicked.erase(candidate->id);
            }
        }
    }
    ImGui::EndChild();
    if (ui::accentButton("Save")) {
        saveLinkedDiscs(store, gameId, state.linkDiscsPicked);
        state.linkDiscsGameId.clear();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel") || ui::cancelPressedInWindow()) state.linkDiscsGameId.clear();
    ImGui::End();
    if (!open) state.linkDiscsGameId.clear();
}

void drawRenameGroupPopup() QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    if (state.renameGroupId.empty()) return;
    const char* popup = "Rename linked emulators";
    // Asked for in every frame while the id is set, so each button must clear the id as well as
    // close the popup, or it would open again in the next frame.
    ImGui::OpenPopup(popup);
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("Name shown in the library sidebar");
    ui::inputText("##rename", &state.renameGroupText, 0, ui::scale(320.0f));
    if (ui::accentButton("Rename")) {
        Store& store = Store::instance();
        StoreLock lock(store.mutex);
        links::renameGroup(store, state.renameGroupId, trim(state.renameGroupText));
        state.renameGroupId.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
        state.renameGroupId.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace qn
