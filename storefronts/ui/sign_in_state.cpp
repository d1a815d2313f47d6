/*
 * Holds the sign-in windows' records and the page's notice as function-local statics handed out by
 * reference, so a change made by one caller is seen by the next.
 */
#include "storefronts/ui/sign_in_state.h"

#include "foundation/contracts.h"
#include "storefronts/ui/import_starter.h"

namespace qn {

std::atomic<int> steamSignInGeneration{0};

SteamSignInPopup& steamSignInPopup() {
    static SteamSignInPopup popup;
    return popup;
}

PasteSignInPopup& pasteSignInPopup() {
    static PasteSignInPopup popup;
    return popup;
}

std::string& storefrontNotice() {
    static std::string notice;
    return notice;
}

void finishStoreSignIn(Storefront store) {
    QN_ASSERT(onUiThread(), "UI thread");
    storefrontNotice() =
        std::string("Signed in to ") + storefrontDisplayName(store) + ". Import to add your whole library.";
    storefronts::startImport();
}

void openPasteSignIn(Storefront store, const std::string& why) {
    QN_ASSERT(onUiThread(), "UI thread");
    // The values follow the declaration order of PasteSignInPopup; focusPending is left out and
    // keeps its default of true.
    pasteSignInPopup() = PasteSignInPopup{true, store, "", false, "", why, ""};
}

}  // namespace qn
