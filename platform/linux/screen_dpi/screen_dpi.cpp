#include "platform/screen_dpi.h"

#include <X11/Xlib.h>

#include <charconv>
#include <cstdlib>

namespace qn::platform {

std::optional<float> xftDpiFromResources(std::string_view resources) {
    constexpr std::string_view kName = "Xft.dpi:";
    while (!resources.empty()) {
        const size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        if (line.substr(0, kName.size()) != kName) continue;
        line.remove_prefix(kName.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        float dpi = 0.0f;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), dpi);
        if (error == std::errc() && dpi > 0.0f) return dpi;
        return std::nullopt;
    }
    return std::nullopt;
}

ScreenDpi screenDpi() {
    ScreenDpi dpi;
    if (std::getenv("DISPLAY") == nullptr) return dpi;
    // A connection of its own for one look: the resource text and the screen's size come with the
    // connection's set-up, so nothing here asks the server anything that could fail.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return dpi;
    if (const char* resources = XResourceManagerString(display)) dpi.desktop = xftDpiFromResources(resources);
    const int screen = DefaultScreen(display);
    const int millimetres = DisplayWidthMM(display, screen);
    if (millimetres > 0) dpi.screenSize = static_cast<float>(DisplayWidth(display, screen)) * 25.4f / millimetres;
    XCloseDisplay(display);
    return dpi;
}

}  // namespace qn::platform
