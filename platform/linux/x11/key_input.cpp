/*
 * Types text and key chords by having the XTest extension make up key events. Both public
 * functions open an X11Session and give up when it has no XTest. sendKeyChord() turns virtual-key
 * numbers into keycodes through virtualKeySymbol(), while typeText() decodes UTF-8 and hands each
 * character to typeSymbol(). That one uses the character's own key or lends it an empty keycode.
 */
#include "platform/key_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/linux/x11/virtual_keys.h"
#include "platform/linux/x11/x11_connection.h"

namespace qn::platform {
namespace {

void press(Display* display, KeyCode code, bool down) {
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

// A keycode with no symbols at all, borrowed for characters the keyboard map lacks.
KeyCode spareKeycode(Display* display) {
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
    KeyCode spare = 0;
    // Searched from the top down. Each keycode has perCode symbols in a row: with first 8 and
    // perCode 7, keycode 10 owns entries 14 to 20. The result stays 0, which is no valid keycode,
    // when nothing is free.
    for (int code = last; code >= first && map != nullptr; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i) {
            if (map[(code - first) * perCode + i] != NoSymbol) empty = false;
        }
        if (empty) {
            spare = static_cast<KeyCode>(code);
            break;
        }
    }
    if (map != nullptr) XFree(map);
    return spare;
}

// Types one character: through its own key (with Shift when it is on the shifted level), else
// through a spare key mapped to it for the moment.
void typeSymbol(Display* display, KeySym symbol) {
    KeyCode code = XKeysymToKeycode(display, symbol);
    if (code != 0) {
        // Level 0 is the plain key and level 1 the one with Shift. For "A" the key gives "a" and
        // then "A", so Shift is held; a symbol on both levels needs none.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol &&
                             XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
        const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
        if (shifted) press(display, shift, true);
        press(display, code, true);
        press(display, code, false);
        if (shifted) press(display, shift, false);
        return;
    }
    const KeyCode spare = spareKeycode(display);
    if (spare == 0) return;
    // The same symbol on both levels, so the state of Shift makes no difference.
    KeySym mapped[2] = {symbol, symbol};
    XChangeKeyboardMapping(display, spare, 2, mapped, 1);
    // The server must have taken the new mapping before the key is pressed.
    XSync(display, False);
    press(display, spare, true);
    press(display, spare, false);
    // The presses must be through the server before the mapping is removed. Clearing it makes the
    // keycode empty again, so the next spareKeycode() call can find it.
    XSync(display, False);
    KeySym cleared[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display, spare, 2, cleared, 1);
}

}  // namespace

bool sendKeyChord(const std::vector<uint16_t>& modifiers, uint16_t key) {
    X11Session session;
    Display* display = session.display();
    if (!session.hasXTest()) return false;
    std::vector<KeyCode> codes;
    for (uint16_t modifier : modifiers) codes.push_back(XKeysymToKeycode(display, virtualKeySymbol(modifier)));
    const KeyCode main = XKeysymToKeycode(display, virtualKeySymbol(key));
    // Checked before anything is pressed, so a missing main key leaves no modifier held down.
    if (main == 0) return false;
    for (KeyCode code : codes) {
        if (code != 0) press(display, code, true);
    }
    press(display, main, true);
    press(display, main, false);
    // Released in the reverse order, as fingers would: Control, Shift, key ends with Shift and
    // then Control.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        if (*it != 0) press(display, *it, false);
    }
    XFlush(display);
    return true;
}

bool typeText(const std::string& text) {
    X11Session session;
    Display* display = session.display();
    if (!session.hasXTest()) return false;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t codepoint = lead;
        size_t length = 1;
        // The lead byte tells the length, and its low bits start the code point. The bytes C3 A9
        // give 3, then (3 << 6) | 0x29 = 0xE9.
        if (lead >= 0xF0) {
            codepoint = lead & 0x07;
            length = 4;
        } else if (lead >= 0xE0) {
            codepoint = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xC0) {
            codepoint = lead & 0x1F;
            length = 2;
        }
        // A sequence cut off by the end of the text is read only as far as it goes; the step below
        // then ends the loop.
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
            codepoint = (codepoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        // X symbols below 0x100 equal the Latin-1 code, so 0xE9 passes unchanged. Others are the
        // code point with 0x01000000 added: 0x20AC becomes 0x010020AC.
        typeSymbol(display, codepoint == '\n' ? XK_Return : codepoint < 0x100 ? codepoint : (0x01000000 | codepoint));
    }
    XFlush(display);
    return true;
}

}  // namespace qn::platform
