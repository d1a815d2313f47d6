#pragma once
// The storefront sign-in windows: "Sign in to Steam" (account name and password with a Steam Guard
// code, e-mail code or app approval as the next step, or a QR code for the Steam Mobile app) and
// the paste-the-code window for Epic Games and GOG when the built-in web sign-in window cannot be
// used. Buttons start the sign-in tasks; their results come back through the UI-thread queue.
// UI thread only.
#include <string>

#include "foundation/contracts.h"
#include "library/model/model_tables.h"

namespace qn {

// Draws whichever of the two windows is open. Once per frame from the overlay pass.
void drawStorefrontWindows() QN_REQUIRES(uiThread);

// Opens "Sign in to Steam" afresh: empty fields, no step, no error, a new generation.
void openSteamSignIn();
// Epic or GOG: the built-in web sign-in window, or the paste window when it cannot be used.
void startWebLogin(Storefront store) QN_REQUIRES(uiThread);

}  // namespace qn
