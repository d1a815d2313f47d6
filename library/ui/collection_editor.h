#pragma once
// The collection editor's state: one record for the process, so an open collection stays open while
// the user visits other sections and tabs, and the question "Save changes?" that guards leaving it.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "foundation/contracts.h"
#include "library/logic/collections.h"
#include "library/logic/profiles.h"

namespace qn {

struct CollectionEditor {
    bool open = false;   // a collection is shown
    bool isNew = false;  // ...and it has never been saved
    collections::Collection working;  // as edited
    collections::Collection saved;    // as last loaded or saved
    std::optional<profiles::Key> placement;  // the library row it follows; none = first
    std::optional<profiles::Key> savedPlacement;
    bool openPlatformPicker = false;
    bool openGamePicker = false;
    std::set<std::string> pickerSelection;
    int32_t gameSource = 0;
    std::string gameSearch;
    std::function<void()> pendingAction;  // runs after Save or Discard in the prompt
    bool askSave = false;                 // open the prompt on its next draw
    bool nameMissing = false;
};

// UI thread only.
CollectionEditor& collectionEditorState() QN_REQUIRES(uiThread);
// Replaces the record with an empty one (closed); a pending action is dropped without running.
void resetCollectionEditor() QN_REQUIRES(uiThread);
// Whether the editor holds changes that are not saved.
bool collectionEditorDirty() QN_REQUIRES(uiThread);
// Stores the action to carry out once the user saves or discards (dropping an earlier one without
// running it) and asks for the prompt.
void askSaveCollectionChanges(std::function<void()> action) QN_REQUIRES(uiThread);

}  // namespace qn
