#pragma once
// The first-run checks window: what outside Quarn decides which of its features work, shown by
// itself at the first start and again from the Settings menu. UI thread only.
#include "foundation/contracts.h"


namespace qn::input {

// Where the user learns to give Quarn virtual controllers (uinput).
inline constexpr const char* kUinputSetupPage = "https://www.kernel.org/doc/html/latest/input/uinput.html";

// The window's open flag (also its close box); the Settings menu sets it.
extern bool firstRunChecksOpen;

// Overlay pass, once per frame.
void drawFirstRunChecks() QN_REQUIRES(uiThread);
// One row: "OK" or "!", the title, the detail and, when not in place, a button opening the address.
void drawCheckRow(bool ok, const char* title, const char* detail, const char* buttonLabel, const char* url)
    QN_REQUIRES(uiThread);

}  // namespace qn::input
