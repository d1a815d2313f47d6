#pragma once
// The guest's window: an SDL window with OpenGL and Dear ImGui drawn with the UI kit, in which the
// player joins a host by address or invite line, watches the stream, hosts this PC, and opens the
// settings. The window's thread owns everything here; the session's threads reach it only through
// GuestApp's notices, which arrive as SDL events. The loop waits on events and draws when something
// changed.
#include <functional>
#include <string>

#include "foundation/contracts.h"
#include "streaming/guest/guest_window_state.h"
#include "streaming/guest/window_layout.h"

union SDL_Event;

namespace qn::guest {

struct GuestApp;

// Opens the window (shown) for the app at the display's scale, or the lower one the screen holds
// (windowScaleFor): OpenGL, ImGui with the guest's fonts and colours, and the app's notices routed
// into SDL events. SDL's video must be running. False with the reason when the window or OpenGL 3.3
// cannot be had.
bool openGuestWindow(GuestWindow& window, GuestApp& app, double displayScale, std::string& why);
// Stops routing notices and closes everything openGuestWindow made.
void closeGuestWindow(GuestWindow& window, GuestApp& app) QN_REQUIRES(uiThread);

// One event: ImGui's share, the app's notices, the window closing.
void handleGuestEvent(GuestWindow& window, GuestApp& app, const SDL_Event& event) QN_REQUIRES(uiThread);
// One frame: takes a waiting picture, draws the window and presents it, after writing it as a PNG
// to `picture` when one is given (false when that could not be written). `input`, when given, runs
// once the backends have read the devices and before the frame starts, so tests can set the mouse.
bool drawGuestFrame(GuestWindow& window, GuestApp& app, const std::string& picture = "",
                    const std::function<void()>& input = nullptr) QN_REQUIRES(uiThread);
// Until the window closes: waits for events, draws; then ends hosting and the session.
void runGuestWindow(GuestWindow& window, GuestApp& app) QN_REQUIRES(uiThread);

// The commands of the bar and the keys, as the window's thread runs them.
void joinOrLeave(GuestWindow& window, GuestApp& app) QN_REQUIRES(uiThread);
void flipPicture(GuestApp& app);

}  // namespace qn::guest
