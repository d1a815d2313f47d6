#pragma once
// The main window: an SDL window with an OpenGL 3.3 core context, its placement remembered across
// runs in "Window.Placement", its display scale, whether it can be seen, and its share of the
// window events.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/ui/imgui_window.h"

union SDL_Event;
struct SDL_Window;

namespace qn {

// The restored (not maximised) rectangle and whether the window was maximised.
struct WindowPlacement {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool maximized = false;
};

// "Window.Placement" is [left, top, right, bottom, maximized]: exactly five numbers (fractions are
// truncated, a non-zero fifth means maximised). Anything else gives no placement.
std::optional<WindowPlacement> placementFromJson(const nlohmann::json& value);
nlohmann::json placementToJson(const WindowPlacement& placement);

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
};
// A saved rectangle is used only when it is a sane size and a good part of it lies on one of
// today's displays, so a window saved on a monitor that is gone does not open out of sight.
bool placementFitsDisplays(const WindowPlacement& placement, const std::vector<ScreenRect>& displays);

// The window manager's frame around the inside of a window, in pixels on each side.
struct FrameBorders {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// "Window.Placement" keeps the outer rectangle, frame included, as the desktop places windows.
ScreenRect frameAround(const ScreenRect& client, const FrameBorders& borders);
ScreenRect clientInside(const ScreenRect& frame, const FrameBorders& borders);
// The outer rectangle of a first window: the base size, no larger than the work area, centred on it.
ScreenRect firstFrame(int width, int height, const ScreenRect& workArea);
// The display a saved rectangle lands on: the one it overlaps most (-1 for none).
int displayUnder(const ScreenRect& frame, const std::vector<ScreenRect>& displays);
// A saved outer rectangle made to lie wholly in the work area of its display, as the desktop keeps
// a window on a monitor: shrunk where it is larger, then moved in where it reaches out.
ScreenRect fitIntoWorkArea(const ScreenRect& frame, const ScreenRect& workArea);

// Where the window opens: the saved placement fitted into the work area of the display it lands on,
// or `first` (centred on the first display) when it is off every display or not saved; maximised
// whenever the saved placement says so, wherever its rectangle was. `workAreas` go with `displays`.
struct OpeningPlace {
    ScreenRect frame;
    bool maximized = false;
};
OpeningPlace openingPlace(const std::optional<WindowPlacement>& saved, const std::vector<ScreenRect>& displays,
                          const std::vector<ScreenRect>& workAreas, const ScreenRect& first);

// Creates the window (hidden) at the saved placement fitted into its display's work area, or
// centred at 1320 x 840 times the scale (outer size), with its OpenGL 3.3 core context current. The
// inside is made the size the window manager's frame leaves when it says that before the window is
// shown, so a window shown maximised is restored to the saved size. False with a reason when the
// window or its context cannot be made.
bool createMainWindow(float scale, std::string& why);
// Shows the window; where the frame was not known before, fits the inside into the outer rectangle
// once it is.
void showMainWindow();
// At exit, while the last background work ends: the window goes away at once.
void hideMainWindow();
void destroyMainWindow();
SDL_Window* mainWindow();
// The scale of the display the window is on now.
float mainWindowScale();
// Follows a new scale: the smallest size the user can drag the window to.
void applyMinimumWindowSize(float scale);

// The window's share of one event: keeps the restored rectangle up to date, follows whether the
// window can be seen and, when the window is asked to close, saves the placement. True when the
// window is closing and the frame loop ends.
bool handleMainWindowEvent(const SDL_Event& event);
// Whether nothing of the window can be seen: minimised, hidden, wholly covered by other windows or
// behind a full-screen window on its monitor.
bool mainWindowHidden();
// Writes "Window.Placement" from the window as it is now.
void saveWindowPlacement();
// Brings the window to the front, restoring it when minimised.
void raiseMainWindow();

// File > Exit: the window closes on the next turn of the frame loop exactly as by its close button.
void requestMainWindowClose();
// Takes the pending close request, if any.
bool takeMainWindowCloseRequest();

}  // namespace qn
