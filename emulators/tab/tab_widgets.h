#pragma once
// Small pieces the Emulators tab's screens share: the orange of a problem, and what its own windows
// (Edit emulator, link, import conflict) need so a keyboard or a controller can use them as well as
// a mouse (call those inside the window, after its Begin). UI thread.
#include <string>

#include "foundation/contracts.h"

namespace qn {

// Text in the orange that marks a problem ("(not found)", a refused link).
void warningText(const std::string& text);
void warningTextWrapped(const std::string& text);

// On the window's first frame in controller mode: shows the navigation cursor in it.
void focusWindowOnAppearing() QN_REQUIRES(uiThread);

}  // namespace qn
