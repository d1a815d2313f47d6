/*
 * Keeps the one editor record in a function-local static and compares its working copy with the
 * saved one to tell whether leaving would lose changes.
 */
#include "library/ui/collection_editor.h"

#include "foundation/contracts.h"
#include "foundation/text.h"

namespace qn {

CollectionEditor& collectionEditorState() {
    QN_ASSERT(onUiThread(), "UI thread");
    static CollectionEditor editor;
    return editor;
}

void resetCollectionEditor() QN_REQUIRES(uiThread) {
    // Moved out first: the pending action may own captures whose destruction touches the editor.
    CollectionEditor old = std::move(collectionEditorState());
    collectionEditorState() = CollectionEditor{};
}

bool collectionEditorDirty() QN_REQUIRES(uiThread) {
    const CollectionEditor& e = collectionEditorState();
    if (!e.open) return false;
    // Compared trimmed, as saving trims the name too, so blanks added at its ends are no change.
    const std::string name = trim(e.working.name);
    // A new collection has no saved copy to compare with: a name, game or platform makes it dirty,
    // a changed place alone does not.
    if (e.isNew) return !name.empty() || !e.working.gameIds.empty() || !e.working.sources.empty();
    if (name != e.saved.name || e.working.gameIds != e.saved.gameIds || e.working.sources != e.saved.sources) {
        return true;
    }
    if (e.placement.has_value() != e.savedPlacement.has_value()) return true;
    return e.placement && !profiles::sameKey(*e.placement, *e.savedPlacement);
}

void askSaveCollectionChanges(std::function<void()> action) QN_REQUIRES(uiThread) {
    CollectionEditor& e = collectionEditorState();
    e.pendingAction = std::move(action);
    e.askSave = true;
}

}  // namespace qn
