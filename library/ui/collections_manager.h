#pragma once
// The collections manager, the Library tab's page for collections: the list of collections on the
// left, the editor of one on the right (name, place in the library, platforms, picked games), and
// the "Save changes?" prompt that guards leaving unsaved edits.
#include <optional>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/logic/profiles.h"
#include "library/model/store.h"

namespace qn {

namespace links {
struct Group;
}

// The page, into the current child window. storeLocked: the tab holds the store lock this frame.
void drawCollectionsPanel(Store& store, bool storeLocked) QN_REQUIRES(uiThread);
// Opens the collection in the editor ("" starts a new one), asking first about unsaved edits.
void openCollectionEditor(const std::string& id) QN_REQUIRES(uiThread);
// Fills the editor at once, without asking. An id that no collection has starts a new one.
void loadCollectionEditor(const std::string& id) QN_REQUIRES(uiThread);
// The prompt and the missing-name message; once per frame, whatever the section.
void drawSaveCollectionPrompt() QN_REQUIRES(uiThread);
// Saves the working copy and its place in the library; false (and the name message) without a name.
bool saveCollectionEditor() QN_REQUIRES(uiThread);
// Drops unsaved edits: a new collection closes, an existing one goes back to its saved state.
void discardCollectionEdits() QN_REQUIRES(uiThread);
// Deletes the collection (its games stay in the library), closing the editor when it shows it.
void deleteCollection(const std::string& id) QN_REQUIRES(uiThread);

// The key of the row just before the collection's row; none when it is first or not listed.
std::optional<profiles::Key> collectionPlacement(const std::vector<profiles::Key>& rows, const std::string& id);
// "Recent", "All", "PC Games", an emulator's, group's or collection's name (or what stands for a
// removed one).
std::string profileTitle(Store& store, const profiles::Key& key, const std::vector<links::Group>& groups)
    QN_REQUIRES(store.mutex);

// The answers of the prompt, without drawing it.
enum class SavePromptAnswer { Save, Discard, KeepEditing };
void answerSaveCollectionPrompt(SavePromptAnswer answer) QN_REQUIRES(uiThread);
// A drag of the edited collection's row in the sidebar moves its saved place (and its unsaved one
// while the user has not chosen another), so it does not count as an edit.
void followSidebarPlacement(const std::vector<profiles::Key>& rows) QN_REQUIRES(uiThread);
// The picked games' buttons, over the lines that are shown: swaps with the previous or next shown
// line (step -1 or +1), or removes the line (step 0). shown: indexes into gameIds.
void changeShownGame(std::vector<std::string>& gameIds, const std::vector<size_t>& shown, size_t line, int step);

}  // namespace qn
