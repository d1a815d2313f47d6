#pragma once
// What the storefront sign-in windows, their background tasks and the Storefront Manager page
// share: the state of the "Sign in to Steam" window, the state of the paste-the-code window for
// Epic Games and GOG, the generation that makes stale Steam results harmless, and the page's
// notice line. UI thread only, except the generation, which background tasks read.
#include <atomic>
#include <string>

#include "library/model/model_tables.h"
#include "storefronts/steam_sign_in.h"

namespace qn {

struct SteamSignInPopup {
    bool open = false;
    int mode = 0;  // the selected tab: 0 account and password, 1 QR code
    std::string accountName;
    std::string password;
    std::string guardCode;
    bool busy = false;  // a request this window started is running
    storefronts::SteamSignInState stepState = storefronts::SteamSignInState::Failed;
    std::string stepText;    // the prompt of a guard-code step
    std::string stepDetail;  // the e-mail domain of an e-mail code step
    bool confirming = false;  // code entry or approval replaces the account form
    std::string challengeUrl;  // drawn as QR code
    std::string error;         // drawn in red
};

struct PasteSignInPopup {
    bool open = false;
    Storefront store = Storefront::Epic;
    std::string pastedText;
    bool busy = false;  // the exchange runs
    std::string error;
    std::string why;    // the opening sentence: why the built-in sign-in window is not used
    std::string unopenedAddress;  // the sign-in page no browser opened, shown to copy; "" for none
    bool focusPending = true;     // its first control is still to take the focus (a message may be over it)
};

// Every action that abandons the Steam sign-in in progress adds 1; Steam results and polls carry
// the value they started with and are dropped once it is no longer current. It only grows.
extern std::atomic<int> steamSignInGeneration;

// Resetting a window means assigning a default record, which also closes it.
SteamSignInPopup& steamSignInPopup();
PasteSignInPopup& pasteSignInPopup();
// Opens the paste window afresh for the store; `why` is its opening sentence (webLoginUnusedText).
void openPasteSignIn(Storefront store, const std::string& why);
// The last notice of the Storefront Manager page; replaced, never cleared.
std::string& storefrontNotice();

// Ends every successful sign-in: the page's notice "Signed in to <store>. Import to add your whole
// library." and a storefront import at once.
void finishStoreSignIn(Storefront store);

}  // namespace qn
