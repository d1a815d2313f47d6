/*
 * Translates Windows virtual-key numbers into X key symbols. virtualKeySymbol() works out the runs
 * of letters, digits, keypad digits and function keys by arithmetic, then passes the remaining
 * numbers to one of four tables chosen by upper bound. The tables do not overlap, and a number
 * without an entry gives NoSymbol. Nothing here asks the X server, so whether the keyboard has
 * such a key is for the caller to find out.
 */
#include "platform/linux/x11/virtual_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace qn::platform {

namespace {

// Control, navigation and editing keys.
KeySym controlKeySymbol(uint16_t key) {
    switch (key) {
        case 0x08: return XK_BackSpace;
        case 0x09: return XK_Tab;
        case 0x0C: return XK_Clear;
        case 0x0D: return XK_Return;
        // These three numbers do not say which side is meant, so the left key stands for both. The
        // numbers that name a side are 0xA0 to 0xA5.
        case 0x10: return XK_Shift_L;
        case 0x11: return XK_Control_L;
        case 0x12: return XK_Alt_L;
        case 0x13: return XK_Pause;
        case 0x14: return XK_Caps_Lock;
        case 0x1B: return XK_Escape;
        case 0x20: return XK_space;
        case 0x21: return XK_Prior;
        case 0x22: return XK_Next;
        case 0x23: return XK_End;
        case 0x24: return XK_Home;
        case 0x25: return XK_Left;
        case 0x26: return XK_Up;
        case 0x27: return XK_Right;
        case 0x28: return XK_Down;
        case 0x29: return XK_Select;
        // Shares its symbol with 0x2C below, so the two numbers cannot be told apart after
        // translation.
        case 0x2A: return XK_Print;
        case 0x2B: return XK_Execute;
        case 0x2C: return XK_Print;  // print screen
        case 0x2D: return XK_Insert;
        case 0x2E: return XK_Delete;
        case 0x2F: return XK_Help;
        default: return NoSymbol;
    }
}

// The system keys and the keypad's operators.
KeySym systemKeySymbol(uint16_t key) {
    // Reached for 0x30 to 0x6F, but letters and digits have been taken out by then. What is left
    // without a case, such as 0x3A, has no symbol.
    switch (key) {
        case 0x5B: return XK_Super_L;
        case 0x5C: return XK_Super_R;
        case 0x5D: return XK_Menu;
        case 0x5F: return XF86XK_Sleep;
        // Sleep and the media keys have no standard keysym; their symbols come from the XF86 set.
        case 0x6A: return XK_KP_Multiply;
        case 0x6B: return XK_KP_Add;
        case 0x6C: return XK_KP_Separator;
        case 0x6D: return XK_KP_Subtract;
        case 0x6E: return XK_KP_Decimal;
        case 0x6F: return XK_KP_Divide;
        default: return NoSymbol;
    }
}

// Locks, left and right modifiers, and the browser and media keys.
KeySym lockModifierOrMediaSymbol(uint16_t key) {
    switch (key) {
        case 0x90: return XK_Num_Lock;
        case 0x91: return XK_Scroll_Lock;
        case 0xA0: return XK_Shift_L;
        case 0xA1: return XK_Shift_R;
        case 0xA2: return XK_Control_L;
        case 0xA3: return XK_Control_R;
        case 0xA4: return XK_Alt_L;
        // Some layouts have no key with this symbol. sendVirtualKey() then tries
        // XK_ISO_Level3_Shift instead.
        case 0xA5: return XK_Alt_R;
        case 0xA6: return XF86XK_Back;
        case 0xA7: return XF86XK_Forward;
        case 0xA8: return XF86XK_Refresh;
        case 0xA9: return XF86XK_Stop;
        case 0xAA: return XF86XK_Search;
        case 0xAB: return XF86XK_Favorites;
        case 0xAC: return XF86XK_HomePage;
        case 0xAD: return XF86XK_AudioMute;
        case 0xAE: return XF86XK_AudioLowerVolume;
        case 0xAF: return XF86XK_AudioRaiseVolume;
        case 0xB0: return XF86XK_AudioNext;
        case 0xB1: return XF86XK_AudioPrev;
        case 0xB2: return XF86XK_AudioStop;
        case 0xB3: return XF86XK_AudioPlay;
        case 0xB4: return XF86XK_Mail;
        case 0xB5: return XF86XK_AudioMedia;
        case 0xB6: return XF86XK_MyComputer;
        case 0xB7: return XF86XK_Calculator;
        default: return NoSymbol;
    }
}

// Punctuation, as on a US layout.
KeySym punctuationSymbol(uint16_t key) {
    // The symbol is the one the key gives without Shift, since it stands for the key and not for a
    // character. 0xBF is slash, and a question mark is the same key with Shift held.
    switch (key) {
        case 0xBA: return XK_semicolon;
        case 0xBB: return XK_equal;
        case 0xBC: return XK_comma;
        case 0xBD: return XK_minus;
        case 0xBE: return XK_period;
        case 0xBF: return XK_slash;
        case 0xC0: return XK_grave;
        case 0xDB: return XK_bracketleft;
        case 0xDC: return XK_backslash;
        case 0xDD: return XK_bracketright;
        case 0xDE: return XK_apostrophe;
        case 0xE2: return XK_less;  // the extra key beside the left Shift
        default: return NoSymbol;
    }
}

}  // namespace

// The order of the tests matters. The runs come first because they lie inside the ranges of the
// tables: 0x41, the letter A, is also below 0x6F and would find no entry in systemKeySymbol().
// Each later test relies on the one before it having taken the lower numbers.
KeySym virtualKeySymbol(uint16_t key) {
    // Letters as the key's own (lower-case) symbol: the key itself, whatever case Shift gives it.
    if (key >= 'A' && key <= 'Z') return XK_a + (key - 'A');
    // X numbers the symbols of each run consecutively, so the offset carries over: 0x35 is 5 past
    // '0' and gives XK_5.
    if (key >= '0' && key <= '9') return XK_0 + (key - '0');
    // Keypad digits keep symbols of their own: 0x65 gives XK_KP_5, not XK_5.
    if (key >= 0x60 && key <= 0x69) return XK_KP_0 + (key - 0x60);
    if (key >= 0x70 && key <= 0x87) return XK_F1 + (key - 0x70);  // F1 to F24
    if (key <= 0x2F) return controlKeySymbol(key);
    if (key <= 0x6F) return systemKeySymbol(key);
    if (key <= 0xB7) return lockModifierOrMediaSymbol(key);
    // Takes everything above 0xB7, including numbers beyond one byte, which match no case and give
    // NoSymbol.
    return punctuationSymbol(key);
}

}  // namespace qn::platform
