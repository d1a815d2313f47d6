/*
 * Draws the collections page and carries out its actions: open, edit, save, place and delete. Each
 * frame gathers the page data, follows moves made in the sidebar, draws the list and the editor,
 * then hands the counts and search forms back to the cache. Edits go into the shared editor record
 * and reach the stored collections only through saveCollectionEditor. Opening another collection
 * over unsaved changes stores the move as a pending action, which the save prompt later runs or
 * drops.
 */
#include "library/ui/collections_manager.h"

#include <imgui.h>

#include <unordered_map>

#include "app/ui/imgui_compat.h"
#include "app/ui/messages.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "foundation/text.h"
#include "library/logic/collections.h"
#include "library/logic/lower_key.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"
#include "library/ui/collection_editor.h"
#include "library/ui/collection_pickers.h"
#include "library/ui/folder_copies.h"
#include "library/ui/library_state.h"
#include "library/ui/title_order.h"
#include "library/ui/visible_games.h"

namespace qn {
namespace {

// Two empty placements, both meaning first in the library, are equal; an empty one never equals a
// row.
bool samePlacement(const std::optional<profiles::Key>& a, const std::optional<profiles::Key>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || profiles::sameKey(*a, *b);
}

// The heading font may be absent; the text is then drawn in the current font, and push and pop are
// skipped together.
void heading(const char* text) QN_REQUIRES(uiThread) {
    ImFont* font = ui::windowState().headingFont;
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::TextUnformatted(text);
    if (font != nullptr) ImGui::PopFont();
}

// The games of the page: the library's visible games in title order. Sorting many thousand games
// is costly, so the list is kept while the library does not change, and built anew at least every
// 2 seconds for changes outside the store (the storefront filter).
CollectionsPageData gatherPageData(Store& store) QN_REQUIRES(uiThread, store.mutex) {
    CollectionGames& cache = libraryState().caches.collectionGames;
    CollectionsPageData data;
    data.rows = profiles::orderedProfiles(store);
    data.groups = links::groups(store);
    data.platformSources = collectionPlatformSources(data.rows);
    const double now = nowSeconds();
    // The last test catches a clock that was set back: without it the cache would count as fresh
    // until the clock passed builtAt again.
    if (cache.changeCounter != store.changeCounter || now - cache.builtAt > 2.0 || now < cache.builtAt) {
        cache.games = visibleLibraryGames(store, findFolderCopies(store));
        cache.order.sort(cache.games, store.changeCounter);
        cache.changeCounter = store.changeCounter;
        cache.builtAt = now;
        // The counts belong to the old list and the folded titles are keyed by its game pointers,
        // so neither may outlive it.
        cache.sourceCounts.clear();
        cache.foldedTitles.clear();
    }
    data.games = cache.games;
    // Moved, not copied, for the length of the frame. keepPageData must put both maps back, or the
    // next frame works them out again.
    data.sourceCounts = std::move(cache.sourceCounts);
    data.foldedTitles = std::move(cache.foldedTitles);
    return data;
}

// What the page worked out this frame serves the next one while the games stay the same.
void keepPageData(CollectionsPageData& data) QN_REQUIRES(uiThread) {
    CollectionGames& cache = libraryState().caches.collectionGames;
    cache.sourceCounts = std::move(data.sourceCounts);
    cache.foldedTitles = std::move(data.foldedTitles);
}

void drawCollectionList(Store& store, const CollectionsPageData& data) QN_REQUIRES(uiThread, store.mutex) {
    const CollectionEditor& editor = collectionEditorState();
    compat::BeginChild("collectionlist", ImVec2(ui::scale(250.0f), 0.0f),
                       compat::ChildFlags_Border | compat::ChildFlags_NavFlattened, 0);
    // An empty id stands for a new collection.
    if (ui::accentButton("+ New Collection")) openCollectionEditor("");
    ImGui::Spacing();
    bool any = false;
    for (const profiles::Key& row : data.rows) {
        if (row.kind != profiles::kCollection) continue;
        const auto collection = collections::find(row.id);
        // A row whose collection cannot be found is left out and does not count as a collection
        // for the note below.
        if (!collection) continue;
        any = true;
        const auto placement = collectionPlacement(data.rows, collection->id);
        const std::string after =
            placement ? "After " + profileTitle(store, *placement, data.groups) : std::string("First in the library");
        // The text before "###" changes with the name and the place; the ID after it stays the
        // same, so the row remains the same widget.
        const std::string label = collection->name + "\n" + after + "###row" + collection->id;
        // A new collection is not in this list yet, so no row is highlighted while one is edited.
        const bool selected = editor.open && !editor.isNew && equalsIgnoreCase(editor.working.id, collection->id);
        const float height = 2.0f * ImGui::GetTextLineHeight() + ui::scale(4.0f);
        // A click on the collection already open is ignored; otherwise it would reload the
        // collection or ask about its changes.
        if (ImGui::Selectable(label.c_str(), selected, 0, ImVec2(0.0f, height)) && !selected) {
            openCollectionEditor(collection->id);
        }
    }
    if (!any) ui::textDisabledWrapped("No collections yet.");
    ImGui::EndChild();
}

void drawPlacementCombo(Store& store, const CollectionsPageData& data) QN_REQUIRES(uiThread, store.mutex) {
    CollectionEditor& editor = collectionEditorState();
    const std::string preview =
        editor.placement ? "After " + profileTitle(store, *editor.placement, data.groups) : std::string("First");
    ImGui::SetNextItemWidth(ui::scale(320.0f));
    if (!ImGui::BeginCombo("Place in library", preview.c_str())) return;
    if (ImGui::Selectable("First", !editor.placement)) editor.placement.reset();
    for (const profiles::Key& row : data.rows) {
        // A collection cannot be placed after itself, so its own row is not offered.
        if (row.kind == profiles::kCollection && equalsIgnoreCase(row.id, editor.working.id)) continue;
        const std::string label = "After " + profileTitle(store, row, data.groups) + "###" + profiles::keyString(row);
        const bool selected = editor.placement && profiles::sameKey(*editor.placement, row);
        if (ImGui::Selectable(label.c_str(), selected)) editor.placement = row;
    }
    ImGui::EndCombo();
}

void drawPlatforms(Store& store, CollectionsPageData& data) QN_REQUIRES(uiThread, store.mutex) {
    CollectionEditor& editor = collectionEditorState();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Platforms");
    ImGui::SameLine();
    if (ImGui::Button("Platform +")) editor.openPlatformPicker = true;
    ui::textDisabledWrapped("Every game on these platforms is in the collection, including games added later.");
    // The entry is erased after the loop, since erasing inside it would shift the sources still to
    // be drawn.
    int removed = -1;
    for (size_t i = 0; i < editor.working.sources.size(); ++i) {
        const std::string& source = editor.working.sources[i];
        // The buttons all read "Remove", so the index tells them apart for ImGui.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BulletText("%s  (%d games)", sourceDisplayName(store, source, data.groups).c_str(),
                          sourceGameCount(data, source));
        ImGui::SameLine();
        if (ImGui::SmallButton("Remove")) removed = static_cast<int>(i);
        ImGui::PopID();
    }
    if (removed >= 0) editor.working.sources.erase(editor.working.sources.begin() + removed);
    if (editor.working.sources.empty()) ui::textDisabledWrapped("No platforms.");
    ImGui::Spacing();
    ImGui::Separator();
}

void drawPickedGames(Store& store, const CollectionsPageData& data) QN_REQUIRES(uiThread, store.mutex) {
    CollectionEditor& editor = collectionEditorState();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Games");
    ImGui::SameLine();
    if (ImGui::Button("Game +")) editor.openGamePicker = true;
    ui::textDisabledWrapped(editor.working.sources.empty()
                                ? "The row shows these games in this order."
                                : "With platforms in the collection, the row sorts everything like the other rows.");
    // Keyed by lower-case id, because ids in a collection may differ in case from the library's.
    std::unordered_map<std::string, const Game*> byId;
    for (const Game* game : data.games) byId[toLower(game->id)] = game;
    // Positions in gameIds of the games that can be shown. Ids without a visible game get no line
    // but stay in the collection: with gameIds {a, gone, b} shown is {0, 2}.
    std::vector<size_t> shown;
    std::vector<const Game*> shownGames;
    for (size_t i = 0; i < editor.working.gameIds.size(); ++i) {
        const auto found = byId.find(toLower(editor.working.gameIds[i]));
        if (found == byId.end()) continue;
        shown.push_back(i);
        shownGames.push_back(found->second);
    }
    // The buttons act after the list is drawn: -1 up, +1 down, 0 remove.
    std::optional<std::pair<size_t, int>> change;
    for (size_t line = 0; line < shown.size(); ++line) {
        ImGui::PushID(static_cast<int>(shown[line]));
        // The first line has nothing above it to change places with, and further down the last
        // line has nothing below it.
        ImGui::BeginDisabled(line == 0);
        if (ImGui::SmallButton("Up")) change = {line, -1};
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(line + 1 == shown.size());
        if (ImGui::SmallButton("Down")) change = {line, +1};
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::SmallButton("Remove")) change = {line, 0};
        ImGui::SameLine();
        ImGui::TextUnformatted(shownGames[line]->displayTitle().c_str());
        ImGui::SameLine();
        ui::textDisabledWrapped(gameSourceName(store, *shownGames[line]));
        ImGui::PopID();
    }
    // Passes the line on the page, not the position in gameIds; shown translates between the two.
    if (change) changeShownGame(editor.working.gameIds, shown, change->first, change->second);
    if (shown.empty()) ui::textDisabledWrapped("No games picked.");
}

void drawBottomBar() QN_REQUIRES(uiThread) {
    CollectionEditor& editor = collectionEditorState();
    ImGui::Separator();
    // A collection that was not saved yet has nothing stored to delete; Cancel is the way out of
    // it.
    if (!editor.isNew) {
        if (ui::dangerButton("Delete Collection...")) {
            // The callback runs when the message is answered, and the editor may show another
            // collection by then, so it keeps its own copy of the id.
            const std::string id = editor.working.id;
            ui::showAction("Delete Collection",
                           "Delete " + editor.working.name + "? Its games and platforms stay in the library.", "Delete",
                           [id]() QN_REQUIRES(uiThread) { deleteCollection(id); }, true);
        }
        ImGui::SameLine();
    }
    // Sets the two buttons at the right edge: 80 each, with 10 left for the gap between them.
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - ui::scale(170.0f));
    if (ImGui::Button("Cancel", ImVec2(ui::scale(80.0f), 0.0f))) {
        // Cancel drops the edits and closes the editor without asking, so a pending action goes
        // too.
        discardCollectionEdits();
        resetCollectionEditor();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!collectionEditorDirty());
    if (ui::accentButton("Save", ImVec2(ui::scale(80.0f), 0.0f))) saveCollectionEditor();
    ImGui::EndDisabled();
}

void drawEditor(Store& store, CollectionsPageData& data) QN_REQUIRES(uiThread, store.mutex) {
    CollectionEditor& editor = collectionEditorState();
    compat::BeginChild("collectioneditor", ImVec2(0.0f, 0.0f), compat::ChildFlags_NavFlattened, 0);
    if (!editor.open) {
        heading("Collections");
        ui::textWrapped(
            "A collection is its own row in the library column. Add whole platforms (put Steam, GOG and Epic in one "
            "row) or pick games from any row. Drag a collection in the library column to move it.");
        ImGui::EndChild();
        return;
    }
    heading(editor.isNew ? "New Collection" : "Edit Collection");
    ImGui::Spacing();
    ui::inputText("Name", &editor.working.name, 0, ui::scale(320.0f));
    drawPlacementCombo(store, data);
    ui::textDisabledWrapped("You can also drag the collection in the library column.");
    ImGui::Separator();
    // The negative height leaves 1.6 rows at the bottom, so the bar with Save and Cancel stays in
    // view while the body scrolls.
    compat::BeginChild("collectionbody", ImVec2(0.0f, -1.6f * ImGui::GetFrameHeightWithSpacing()), compat::ChildFlags_None,
                       0);
    drawPlatforms(store, data);
    drawPickedGames(store, data);
    ImGui::EndChild();
    drawBottomBar();
    // The bottom bar may have closed the editor; the pickers belong to an open one.
    if (editor.open) {
        drawAddPlatformsPopup(store, data);
        drawAddGamesPopup(store, data);
    }
    ImGui::EndChild();
}

}  // namespace

// The place of a collection is the row just above it: in rows {Recent, All, X} the place of X is
// All. An id that is not in the rows gives the same empty result as one in the first row.
std::optional<profiles::Key> collectionPlacement(const std::vector<profiles::Key>& rows, const std::string& id) {
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != profiles::kCollection || !equalsIgnoreCase(rows[i].id, id)) continue;
        if (i == 0) return std::nullopt;
        return rows[i - 1];
    }
    return std::nullopt;
}

std::string profileTitle(Store& store, const profiles::Key& key, const std::vector<links::Group>& groups)
    QN_REQUIRES(store.mutex) {
    switch (key.kind) {
    case profiles::kRecent: return "Recent";
    case profiles::kAll: return "All";
    case profiles::kPcGames: return "PC Games";
    case profiles::kEmulator:
    case profiles::kGroup: return sourceDisplayName(store, profiles::keyString(key), groups);
    case profiles::kCollection: {
        // A collection that cannot be found still gets a general title, so labels such as "After
        // ..." stay readable.
        const auto collection = collections::find(key.id);
        return collection ? collection->name : std::string("Collection");
    }
    default: return {};
    }
}

void openCollectionEditor(const std::string& id) QN_REQUIRES(uiThread) {
    // Without unsaved changes the move happens at once. Otherwise it waits for the prompt, and the
    // action holds a copy of the id because the caller's string may be gone by then.
    if (!collectionEditorDirty()) {
        loadCollectionEditor(id);
        return;
    }
    askSaveCollectionChanges([id]() QN_REQUIRES(uiThread) { loadCollectionEditor(id); });
}

void loadCollectionEditor(const std::string& id) QN_REQUIRES(uiThread) {
    Store& store = Store::instance();
    std::vector<profiles::Key> rows;
    {
        // The lock covers just the reading of the rows and is released before the editor is
        // changed.
        StoreLock lock(store.mutex);
        rows = profiles::orderedProfiles(store);
    }
    // Starts from an empty record, so no picker selection, search text or pending action is
    // carried over from the collection shown before.
    resetCollectionEditor();
    CollectionEditor& editor = collectionEditorState();
    editor.open = true;
    if (!id.empty()) {
        // An id that is no longer found falls through to the code below and opens a new
        // collection.
        if (const auto collection = collections::find(id)) {
            editor.saved = *collection;
            editor.working = *collection;
            editor.savedPlacement = collectionPlacement(rows, collection->id);
            editor.placement = editor.savedPlacement;
            return;
        }
    }
    editor.isNew = true;
    editor.working.id = newGuid();
    // No break, so the last collection row wins: a new collection is placed after the existing
    // ones, or after "All" when there are none.
    for (const profiles::Key& row : rows) {
        if (row.kind == profiles::kCollection) editor.placement = row;
    }
    if (!editor.placement) editor.placement = profiles::Key{profiles::kAll, ""};
    editor.savedPlacement = editor.placement;
}

bool saveCollectionEditor() QN_REQUIRES(uiThread) {
    CollectionEditor& editor = collectionEditorState();
    // With nothing open there is nothing to save, which counts as success, so a caller waiting on
    // the result goes on.
    if (!editor.open) return true;
    editor.working.name = trim(editor.working.name);
    if (editor.working.name.empty()) {
        // Only marks the problem; drawSaveCollectionPrompt shows the message and clears the mark.
        // The editor and its changes stay.
        editor.nameMissing = true;
        return false;
    }
    // Stored before it is placed, so that the rows read below are read with the collection already
    // saved.
    collections::upsert(editor.working);
    Store& store = Store::instance();
    {
        StoreLock lock(store.mutex);
        profiles::placeAfter({profiles::kCollection, editor.working.id}, editor.placement,
                             profiles::orderedProfiles(store));
    }
    // The working state becomes the saved one, so collectionEditorDirty is false from here until
    // the next edit.
    editor.saved = editor.working;
    editor.savedPlacement = editor.placement;
    editor.isNew = false;
    libraryState().tilesSignature.clear();
    return true;
}

// A new collection has no saved state to go back to, so the editor closes. A stored one stays open
// with its last saved content and place.
void discardCollectionEdits() QN_REQUIRES(uiThread) {
    CollectionEditor& editor = collectionEditorState();
    if (editor.isNew) {
        resetCollectionEditor();
        return;
    }
    editor.working = editor.saved;
    editor.placement = editor.savedPlacement;
}

void deleteCollection(const std::string& id) QN_REQUIRES(uiThread) {
    collections::remove(id);
    CollectionEditor& editor = collectionEditorState();
    // The editor closes only if it shows the deleted collection, and its unsaved edits go with it.
    // Edits to another collection are left alone.
    if (editor.open && equalsIgnoreCase(editor.working.id, id)) resetCollectionEditor();
    libraryState().tilesSignature.clear();
}

void answerSaveCollectionPrompt(SavePromptAnswer answer) QN_REQUIRES(uiThread) {
    CollectionEditor& editor = collectionEditorState();
    std::function<void()> action;
    switch (answer) {
    case SavePromptAnswer::Save:
        // Without a name nothing is saved and the interrupted move waits; the name message follows.
        if (!saveCollectionEditor()) return;
        action = std::move(editor.pendingAction);
        break;
    case SavePromptAnswer::Discard:
        // Taken before discarding: discarding a new collection resets the whole editor.
        action = std::move(editor.pendingAction);
        // A moved-from std::function may still hold something, so it is emptied explicitly.
        editor.pendingAction = nullptr;
        discardCollectionEdits();
        break;
    case SavePromptAnswer::KeepEditing:
        // The interrupted move is dropped and the edits stay; the user has to ask for the move
        // again.
        editor.pendingAction = nullptr;
        return;
    }
    // Taken out first: the action may reload or reset the editor.
    collectionEditorState().pendingAction = nullptr;
    if (action) action();
}

void drawSaveCollectionPrompt() QN_REQUIRES(uiThread) {
    CollectionEditor& editor = collectionEditorState();
    const char* popup = "Save changes?##collections";
    // The flag is cleared as the popup opens, so one request opens it once.
    if (editor.askSave) {
        ImGui::OpenPopup(popup);
        editor.askSave = false;
    }
    if (ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("The collection you're editing has changes that aren't saved.");
        ImGui::Spacing();
        std::optional<SavePromptAnswer> answer;
        if (ui::accentButton("Save")) answer = SavePromptAnswer::Save;
        ImGui::SameLine();
        if (ImGui::Button("Discard")) answer = SavePromptAnswer::Discard;
        ImGui::SameLine();
        if (ImGui::Button("Keep Editing")) answer = SavePromptAnswer::KeepEditing;
        if (answer) {
            // The popup is closed and ended before the answer is carried out, so the pending
            // action does not run between its Begin and End calls.
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
            answerSaveCollectionPrompt(*answer);
        } else {
            ImGui::EndPopup();
        }
    }
    // Outside the popup block, because the Save button of the bottom bar sets this mark as well,
    // without any prompt open.
    if (collectionEditorState().nameMissing) {
        collectionEditorState().nameMissing = false;
        ui::showMessage("Collections", "Give the collection a name first.");
    }
}

// Keeps an open collection in step when its row is moved elsewhere, for example from after All to
// after Recent. An untouched place in the editor moves along and nothing becomes dirty. If the
// user has already picked another place, that choice stays and only the saved place it is compared
// with changes.
void followSidebarPlacement(const std::vector<profiles::Key>& rows) QN_REQUIRES(uiThread) {
    CollectionEditor& editor = collectionEditorState();
    // A new collection has no row in the library yet, so there is no place to follow.
    if (!editor.open || editor.isNew) return;
    const std::optional<profiles::Key> actual = collectionPlacement(rows, editor.working.id);
    if (samePlacement(actual, editor.savedPlacement)) return;
    if (samePlacement(editor.placement, editor.savedPlacement)) editor.placement = actual;
    editor.savedPlacement = actual;
}

void changeShownGame(std::vector<std::string>& gameIds, const std::vector<size_t>& shown, size_t line, int step) {
    if (line >= shown.size()) return;
    if (step == 0) {
        gameIds.erase(gameIds.begin() + static_cast<long>(shown[line]));
        return;
    }
    const long other = static_cast<long>(line) + step;
    if (other < 0 || other >= static_cast<long>(shown.size())) return;
    std::swap(gameIds[shown[line]], gameIds[shown[static_cast<size_t>(other)]]);
}

void drawCollectionsPanel(Store& store, bool storeLocked) QN_REQUIRES(uiThread) {
    // Without the lock the store may not be read, so a note takes the place of the whole page for
    // this frame.
    if (!storeLocked) {
        ui::textDisabledWrapped("Updating the library...");
        return;
    }
    store.mutex.assertHeld();
    CollectionsPageData data = gatherPageData(store);
    // Comes before the drawing, so the place shown and the state of the Save button already
    // reflect a move in the sidebar.
    followSidebarPlacement(data.rows);
    drawCollectionList(store, data);
    ImGui::SameLine();
    drawEditor(store, data);
    // Has to come last: the list and the editor still fill in counts and folded titles while they
    // are drawn.
    keepPageData(data);
}

}  // namespace qn
