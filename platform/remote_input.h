#pragma once
// Mouse and keys from players, injected into this desktop as if they came from its own mouse and
// keyboard (XTest on X11), and waking a dark display. X11 only: on Wayland, or without an X
// server, remoteInputAvailable says why nothing can be injected and the other calls do nothing.
#include <cstdint>
#include <optional>
#include <string>

namespace qn::platform {

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct CursorPosition {
    int x = 0;
    int y = 0;
};

// Whether injected input can reach this desktop; why not when it cannot.
bool remoteInputAvailable(std::string& why);

// The primary monitor (the RandR primary output), else the whole screen; nothing without X. Read
// from the server again only after it reported a change of screens.
std::optional<ScreenArea> primaryMonitor();
std::optional<CursorPosition> cursorPosition();
// Puts the pointer at a point of the screen, and waits until the server has done it.
bool moveCursorTo(int x, int y);
// The same without waiting, for a run of moves: they go out together with the next call that
// waits (or when enough have gathered), in order and before anything sent after them.
bool sendCursorTo(int x, int y);
// Sends what waits to go out and waits until the server has done all input sent so far.
void syncRemoteInput();

enum class RemoteButton { kLeft, kRight, kMiddle };
bool pressMouseButton(RemoteButton button, bool down);
// Wheel notches: positive away from the user, each one click of button 4 (or 5 towards the user).
bool turnWheel(int notches);

// Presses or releases the key of a Windows virtual-key code. False when it cannot be sent, with
// the reason (no X, or the key is not on this keyboard's layout).
bool pressVirtualKey(uint8_t virtualKey, bool down, std::string& why);
// The same without waiting, for key events that belong together (a tap's press and its release):
// they go out with the next call that waits (syncRemoteInput), and the server does them one right
// after the other, with no time between them in which the key would count as held.
bool sendVirtualKey(uint8_t virtualKey, bool down, std::string& why);

// Resets the screen saver, turns a display in power saving back on and nudges the pointer by
// nothing, which wakes a sleeping display.
bool wakeDisplay();

}  // namespace qn::platform
