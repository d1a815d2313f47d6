#include "romm/library_actions.h"

#include <mutex>

#include "foundation/log.h"

namespace qn::romm {
namespace {

std::mutex actionsLock;

// Destroyed with the other statics, after the shell's stop of the job runner has joined every
// download job that posts to it.
LibraryActions& installedActions() {
    static LibraryActions actions;
    return actions;
}

}  // namespace

void setLibraryActions(LibraryActions actions) {
    std::lock_guard<std::mutex> lock(actionsLock);
    installedActions() = std::move(actions);
}

LibraryActions libraryActions() {
    std::lock_guard<std::mutex> lock(actionsLock);
    return installedActions();
}

void postMessage(const std::string& title, const std::string& body) {
    const LibraryActions actions = libraryActions();
    if (!actions.postToMainThread || !actions.showMessage) {
        log("RomM message not shown (no user interface): " + title + ": " + body);
        return;
    }
    actions.postToMainThread([show = actions.showMessage, title, body] { show(title, body); });
}

}  // namespace qn::romm
