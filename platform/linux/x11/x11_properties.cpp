/*
 * Copies a window property's items out of Xlib's buffer into a vector the caller owns.
 */
#include "platform/linux/x11/x11_properties.h"

#include <X11/Xatom.h>

namespace qn::platform {

std::vector<unsigned long> listProperty(Display* display, Window window, Atom property, Atom type) {
    std::vector<unsigned long> values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so at most 4096 items come back; a type mismatch still
    // returns Success, with count 0.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count, &remaining,
                           &data) == Success &&
        data != nullptr && format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    // Outside the branch because a property of format 8 or 16 also comes with a buffer.
    if (data != nullptr) XFree(data);
    return values;
}

}  // namespace qn::platform
