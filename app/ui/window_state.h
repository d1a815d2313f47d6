#pragma once
// The one record of main-window state that the shell, the screens and the input services share,
// the main tabs, and DPI scaling of fixed pixel sizes.
#include "foundation/contracts.h"

struct SDL_Window;
struct ImFont;

namespace qn {
namespace ui {
class KeyEventQueue;
}

// The main tabs, in the order the tab bar shows them.
enum class Tab : int { Library = 0, Emulators = 1, Streaming = 2 };

namespace ui {

struct WindowState {
    SDL_Window* window = nullptr;  // the main window; owner of pickers, raised by the gamepad service
    float dpiScale = 1.0f;         // display scale of the main window
    Tab currentTab = Tab::Library;    // tab drawn in the last frame
    Tab requestedTab = Tab::Library;  // tab asked for by requestTab
    bool tabRequestPending = false;   // cleared by the frame loop after its next tab bar
    bool controllerMode = false;      // the interface is driven by a gamepad
    bool navFocusPending = false;     // next frame: navigation focus on the selected tab's header
    bool focusTabBody = false;        // next frame: keyboard focus into the selected tab's page
    bool focusPageStart = false;      // next frame: keyboard focus on the page's first control (Down from a header)
    bool focusPageOnSwitch = false;   // the pending tab request came from a key: its page takes the focus
    bool mainWindowFocused = false;   // the main ImGui window had focus at the end of the last tab bar
    ImFont* headingFont = nullptr;    // bold heading face, or the body font
    ImFont* smallFont = nullptr;      // small face, or the body font
    KeyEventQueue* keys = nullptr;    // the frame loop's, while it runs: what waits there is typed
                                      // into a window that runs frames of its own inside a frame
};

WindowState& windowState() QN_REQUIRES(uiThread);

// Selects the tab on the next tab bar the frame loop draws. Asked from the keyboard or the pad
// (the navigation's focus showing), the page then takes the focus on its first control.
void requestTab(Tab tab) QN_REQUIRES(uiThread);

// x times the DPI scale: every fixed pixel size of a screen goes through this.
float scale(float x) QN_REQUIRES(uiThread);

}  // namespace ui
}  // namespace qn
