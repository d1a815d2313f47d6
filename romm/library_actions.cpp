#include "romm/library_actions.h"

#include "foundation/guarded.h"
#include "foundation/log.h"

namespace qn::romm {
namespace {

// Destroyed with the other statics, after the shell's stop of the job runner has joined every
// download job that posts to it.
Guarded<LibraryActions>& installedActions() {
    static Guarded<LibraryActions> actions;
    return actions;
}

}  // namespace

void setLibraryActions(LibraryActions actions) { *installedActions().lock() = std::move(actions); }

LibraryActions libraryActions() { return *installedActions().lock(); }

void postMessage(const std::string& title, const std::string& body) {
    const LibraryActions actions = libraryActions();
    if (!actions.postToMainThread || !actions.showMessage) {
        log("RomM message not shown (no user interface): " + title + ": " + body);
        return;
    }
    actions.postToMainThread([show = actions.showMessage, title, body] { show(title, body); });
}

}  // namespace qn::romm
