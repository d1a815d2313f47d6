/*
 * Owns the Library tab's one state record and the rules for changing its section, selection and
 * focus. Selection helpers take the state as a parameter, so they work on any record, while the
 * section functions use the process's own. Where a section change clears tilesSignature, the tiles
 * are rebuilt for it. Unsaved edits in the collections manager hold back a sidebar pick or a tab
 * switch, which is then handed to the save prompt as a callback.
 */
#include "library/ui/library_state.h"

#include "app/ui/sounds.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "library/logic/collections.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"
#include "library/ui/collection_editor.h"

namespace qn {
namespace {

// Shared by an immediate pick and by the save prompt's callback, so both change the section in the
// same way and sound alike.
void showSection(Section section, const std::string& key) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    state.section = section;
    state.sectionKey = key;
    state.tilesSignature.clear();
    sounds::play(sounds::Event::Platform);
}

void fallBackToAll(LibraryState& state) {
    // The key stays: All ignores it and the next pick replaces it.
    state.section = Section::All;
    state.tilesSignature.clear();
}

}  // namespace

LibraryState& libraryState() {
    QN_ASSERT(onUiThread(), "UI thread");
    static LibraryState state;
    return state;
}

bool isGameSection(Section section) {
    const int value = static_cast<int>(section);
    // The range test relies on the numeric order of Section: a value inserted among the first six,
    // or moved out of them, changes the answer here. Discover lies outside the range and is named
    // for that reason.
    return (value >= 0 && value <= 5) || section == Section::Discover;
}

void selectGame(LibraryState& state, const std::string& id) {
    state.selectedGameId = id;
    // An empty id clears the selection and closes an open panel with it; a closed panel stays
    // closed.
    if (!state.detailsGameId.empty()) state.detailsGameId = id;
}

void keepDetailsOnSelection(LibraryState& state) {
    if (!state.detailsGameId.empty() && state.detailsGameId != state.selectedGameId) {
        state.detailsGameId = state.selectedGameId;
    }
}

void requestFocus(LibraryState& state, FocusArea area) {
    state.focusRequestArea = static_cast<int>(area);
    state.focusRequestPending = true;
}

// Call it after state.tiles was rebuilt. With a selected and only b and c left, b becomes
// selected; with no tiles the selection is emptied. If nothing was selected, nothing gets picked.
void keepSelectionShown(LibraryState& state) {
    if (state.selectedGameId.empty()) return;
    for (const LibraryTile& tile : state.tiles) {
        if (tile.id == state.selectedGameId) return;
    }
    selectGame(state, state.tiles.empty() ? std::string() : state.tiles.front().id);
    if (state.focusArea == static_cast<int>(FocusArea::Content) && !state.tiles.empty()) {
        requestFocus(state, FocusArea::Content);
        state.focusRequestGameId = state.selectedGameId;
    }
}

void pickSection(Section section, const std::string& key) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    if (section == state.section && key == state.sectionKey) return;
    if (state.section == Section::CollectionsManager && section != Section::CollectionsManager &&
        collectionEditorDirty()) {
        // The section and key are captured by value, because the answer may come after this call
        // and its key reference are gone.
        askSaveCollectionChanges([section, key]() QN_REQUIRES(uiThread) { showSection(section, key); });
        return;
    }
    showSection(section, key);
}

void showEmulatorInLibrary(const std::string& emulatorId) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    state.section = Section::Emulator;
    state.sectionKey = emulatorId;
    state.tilesSignature.clear();
    ui::requestTab(Tab::Library);
}

void openLibrarySection(Section section) QN_REQUIRES(uiThread) {
    libraryState().section = section;
    ui::requestTab(Tab::Library);
}

bool libraryStateBlocksLeave(Tab target) QN_REQUIRES(uiThread) {
    if (libraryState().section != Section::CollectionsManager || !collectionEditorDirty()) return false;
    askSaveCollectionChanges([target]() QN_REQUIRES(uiThread) { ui::requestTab(target); });
    return true;
}

void checkLibrarySection(Store& store) QN_REQUIRES(uiThread, store.mutex) {
    LibraryState& state = libraryState();
    switch (state.section) {
    case Section::Recent:
        if (profiles::recentHidden()) fallBackToAll(state);
        break;
    case Section::Emulator:
        // The group is looked up before the emulator, since a linked emulator can still exist and
        // would otherwise keep its own section. The new section is first checked as a group on the
        // next call.
        if (const auto group = links::groupOf(store, state.sectionKey)) {
            state.section = Section::Group;
            state.sectionKey = group->id;
            state.tilesSignature.clear();
        } else if (!store.findEmulator(state.sectionKey)) {
            fallBackToAll(state);
        }
        break;
    case Section::Group: {
        bool found = false;
        for (const links::Group& group : links::groups(store)) found = found || group.id == state.sectionKey;
        if (!found) fallBackToAll(state);
        break;
    }
    case Section::Collection:
        if (!collections::find(state.sectionKey)) fallBackToAll(state);
        break;
    default:
        break;
    }
}

}  // namespace qn
