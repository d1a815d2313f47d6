#pragma once
// "Quarn settings", the guest's settings window: hiding addresses, the sound's buffer and sync
// tolerance (in the steps the sliders snap to) and Reset audio. Every change is saved at once and
// closing saves once more; sessions read the file again at each Join, hiding takes effect at once.
// An ImGui window inside the guest window, drawn on the window's thread.
#include "foundation/contracts.h"

namespace qn::guest {

struct GuestApp;
struct GuestWindow;

// Draws the window while window.settingsOpen; its close box and Close clear the flag.
void drawSettingsWindow(GuestWindow& window, GuestApp& app) QN_REQUIRES(uiThread);

// The changes the window makes, each saved at once.
void setHideAddresses(GuestApp& app, bool hide) QN_REQUIRES(uiThread);
void setBufferPosition(GuestApp& app, int position) QN_REQUIRES(uiThread);
void setTolerancePosition(GuestApp& app, int position) QN_REQUIRES(uiThread);
void resetAudio(GuestApp& app) QN_REQUIRES(uiThread);

}  // namespace qn::guest
