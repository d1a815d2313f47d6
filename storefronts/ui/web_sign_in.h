#pragma once
// The built-in web sign-in window of Epic Games and GOG: the store's sign-in page in the sign-in
// helper's window, watched until the page the sign-in ends on. The code found there (by the rules
// of web_login_pages.h) is handed over exactly once, on a later frame, after the window is gone.
// At most one window is open; opening another closes the first without calling its handler.
// UI thread only.
#include <functional>
#include <string>

#include "app/ui/imgui_window.h"
#include "foundation/contracts.h"
#include "library/model/model_tables.h"
#include "platform/web_login.h"

namespace qn::storefronts {

// Opens the window for Epic or GOG. False when the built-in window cannot be used (the helper is
// missing or could not start before, or there is no display), so the caller offers the paste
// window instead; `why` then gets the reason. The window's size follows the main
// window's DPI scale. A window that stops on its own for a reason of its own says why in a message
// and opens the paste window for its store.
bool openWebLogin(Storefront store, std::function<void(const std::string& code)> onCode,
                  std::string& why) QN_REQUIRES(uiThread);
// The window's place: centred over Quarn's window (its title bar never above that window's top),
// and belonging to it; where the desktop puts it when there is no window to go over.
void placeOver(platform::WebLoginPage& page, const ui::WindowSpot& over);
// Closes the open window, if any; its handler is never called.
void closeWebLogin();

// True while a window is open.
bool webLoginOpen();
// Why the built-in window is not used in this process any more ("" while it is): set when the
// helper reported that its web view cannot run here.
std::string webLoginFailure();
// Why the window's program ended, in words, from its exit status (negative: the signal that ended
// it): "it crashed", "it was killed", "it ended with status 127".
std::string helperEndText(int status);
// The message of a window that stopped for that reason. Installing WebKitGTK is suggested only
// when it is not installed; otherwise the reason stands alone with the way round it.
std::string webLoginStoppedText(const std::string& reason, bool webKitInstalled);
// The paste window's opening sentence: why the built-in window is not used ("" when not known),
// and that it needs WebKitGTK when WebKitGTK is not installed.
std::string webLoginUnusedText(const std::string& reason, bool webKitInstalled);

// Tests: forget that failure.
void resetWebLoginFailureForTesting();

}  // namespace qn::storefronts
