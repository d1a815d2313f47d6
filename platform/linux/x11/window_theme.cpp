/*
 * Sets the GTK theme variant property of a window to "dark", for window managers that choose the
 * title bar's colours by it.
 */
#include "platform/window_theme.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qn::platform {

void preferDarkTitleBar(void* x11Display, unsigned long x11Window) {
    auto* display = static_cast<Display*>(x11Display);
    if (display == nullptr || x11Window == 0) return;
    Atom variant = XInternAtom(display, "_GTK_THEME_VARIANT", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    static const unsigned char kDark[] = "dark";
    // Four bytes: the array's closing zero is not part of the value.
    XChangeProperty(display, x11Window, variant, utf8, 8, PropModeReplace, kDark, 4);
    XFlush(display);
}

}  // namespace qn::platform
