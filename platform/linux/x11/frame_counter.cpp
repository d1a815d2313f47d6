/*
 * Writes a window's counters and two optional texts into properties on that window, where another
 * X client, such as a test, can read them. Each call replaces the previous values, texts first and
 * counters last, and then flushes the lot to the server.
 */
#include "platform/frame_counter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <utility>

namespace qn::platform {

void publishFrameCounter(void* x11Display, unsigned long x11Window, uint64_t frames, uint64_t keys,
                         uint64_t pointerEvents, const std::string* statusLine, const std::string* shownText) {
    auto* display = static_cast<Display*>(x11Display);
    if (display == nullptr || x11Window == 0) return;
    static Display* atomDisplay = nullptr;
    static Atom property = 0, status = 0, shown = 0, utf8 = 0;
    // Looking up an atom costs a round trip, so the four are kept between calls. Atom numbers
    // belong to one server, so another display has them looked up again.
    if (atomDisplay != display) {
        property = XInternAtom(display, kFrameCounterProperty, False);
        status = XInternAtom(display, kStatusLineProperty, False);
        shown = XInternAtom(display, kShownTextProperty, False);
        utf8 = XInternAtom(display, "UTF8_STRING", False);
        atomDisplay = display;
    }
    // Before the counter: a test that sees the frame sees its texts.
    for (const auto& [atom, text] : {std::pair{status, statusLine}, std::pair{shown, shownText}}) {
        // A null text leaves the property as it was; an empty one replaces it with no bytes.
        if (text == nullptr) continue;
        XChangeProperty(display, x11Window, atom, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
    }
    // Format 32 items travel as longs; the numbers wrap at 2^32, which a test never reaches.
    const unsigned long values[3] = {static_cast<unsigned long>(frames & 0xffffffffu),
                                     static_cast<unsigned long>(keys & 0xffffffffu),
                                     static_cast<unsigned long>(pointerEvents & 0xffffffffu)};
    // Readers get three items in the order frames, keys, pointer events. A count of 0x100000005
    // arrives as 5.
    XChangeProperty(display, x11Window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), 3);
    // Sends the requests without waiting for the server, so publishing does not hold up the caller
    // for a reply.
    XFlush(display);
}

}  // namespace qn::platform
