#pragma once
// The first-run checks window.

namespace qn::input {

// The window's open flag; the Settings menu sets it.
extern bool firstRunChecksOpen;

// Overlay pass, once per frame.
void drawFirstRunChecks();

}  // namespace qn::input
