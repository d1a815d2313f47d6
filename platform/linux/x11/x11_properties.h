#pragma once
// Reading the lists other programs and the window manager keep in window properties (the window
// in front, the stacking order, a window's states and type).
#include <X11/Xlib.h>

#include <vector>

namespace qn::platform {

// The property's 32-bit items (atoms, windows, numbers; X hands them back as longs); empty when
// the property is absent, of another type or cannot be read (the window has gone).
std::vector<unsigned long> listProperty(Display* display, Window window, Atom property, Atom type);

}  // namespace qn::platform
