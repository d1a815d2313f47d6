#pragma once
// What the guest's window (guest_window.h) keeps between frames: its SDL window and fonts, the
// last picture, the connection bar and the settings window's place. The window's thread owns it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/ui/key_events.h"

struct SDL_Window;
struct ImFont;

namespace qn::guest {

struct GuestWindowFonts {
    ImFont* title = nullptr;    // "Quarn"
    ImFont* body = nullptr;     // controls, status line, hint, seat items
    ImFont* button = nullptr;   // button captions
    ImFont* small = nullptr;    // key hint, badge, settings explanations
    ImFont* heading = nullptr;  // the placeholder's heading
};

struct GuestWindow {
    SDL_Window* window = nullptr;
    void* glContext = nullptr;
    double scale = 1;  // taken once at start
    GuestWindowFonts fonts;
    uint32_t noticeEvent = 0;  // the SDL event type that carries GuestApp's notices
    bool closing = false;
    // Keys wait here between events and frames, so a quick tap (Esc to leave) is never lost.
    ui::KeyEventQueue keys;

    // The program's icon at 32 and 96 logical pixels.
    uintptr_t smallIcon = 0, largeIcon = 0;

    // The last picture as a texture, and whether a newer one waits in GuestApp's frame members.
    unsigned pictureTexture = 0;
    int pictureWidth = 0, pictureHeight = 0;
    std::vector<uint8_t> pictureCopy;
    bool pictureWaiting = false;

    // The connection bar.
    std::string address;  // the address box's text
    int seatIndex = 0;    // 0 the next open seat, 1 to 8 a player slot
    int focusAddress = 0;        // frames left to move the focus into the box (a click on the masked box)
    bool addressActive = false;  // the box had the keyboard focus in the last frame

    bool settingsOpen = false;
    bool settingsToFront = false;

    std::string clipboard;  // what a paste last read, kept for ImGui
};

}  // namespace qn::guest
