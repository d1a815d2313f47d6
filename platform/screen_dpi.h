#pragma once
// What the display server says about the size programs should draw text at: the desktop's own
// text DPI setting, and the DPI the screen's size in pixels and millimetres gives. On X11 these are
// the resource "Xft.dpi" (which desktops set to their text scale) and the root screen's size; with
// no X server both are unknown.
#include <optional>
#include <string_view>

namespace qn::platform {

struct ScreenDpi {
    std::optional<float> desktop;     // the desktop's text DPI setting
    std::optional<float> screenSize;  // from the screen's size in pixels and millimetres
};

// Asks the display server; a blocking round trip's worth of work, so callers keep the answer.
ScreenDpi screenDpi();

// "Xft.dpi" out of the server's resource database text (lines of "name:\tvalue"); none when it is
// missing or not a positive number.
std::optional<float> xftDpiFromResources(std::string_view resources);

}  // namespace qn::platform
