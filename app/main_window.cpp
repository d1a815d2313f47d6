#include "app/main_window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/ui/imgui_window.h"
#include "foundation/settings.h"
#include "platform/window_frame.h"
#include "platform/window_visibility.h"

// Last: it brings in the window system's headers and their macros.
#include <SDL_syswm.h>

namespace qn {
namespace {

constexpr int kBaseWidth = 1320;
constexpr int kBaseHeight = 840;
constexpr int kMinimumWidth = 900;
constexpr int kMinimumHeight = 560;

SDL_Window* window = nullptr;
void* glContext = nullptr;
// The last outer rectangle (frame included) the window had while neither maximised nor minimised.
ScreenRect normalRect;
// The outer rectangle the window is to open with; its frame is known only once it is shown.
ScreenRect openingFrame;
bool openingMaximized = false;
// Until then (SDL ticks) the window waits for its frame to be known; 0 once fitted or given up.
Uint32 fitDeadline = 0;
constexpr Uint32 kFrameWaitMs = 3000;
std::atomic<bool> closeRequested{false};
bool closing = false;  // the placement is saved once, by the first of the closing events
// Follows the window system's own events about the window (X11); null elsewhere.
std::unique_ptr<platform::WindowVisibility> visibility;

std::vector<ScreenRect> displayBounds() {
    std::vector<ScreenRect> out;
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) != 0) r = {0, 0, 0, 0};
        out.push_back({r.x, r.y, r.w, r.h});  // one entry per display, in SDL's order
    }
    return out;
}

// What the display leaves for windows (its panels and docks taken off); none when unknown.
ScreenRect workAreaOf(int display) {
    SDL_Rect usable;
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) return {};
    return {usable.x, usable.y, usable.w, usable.h};
}

// The window manager's frame around the window; none without a window manager.
FrameBorders frameBorders() {
    FrameBorders borders;
    if (window == nullptr ||
        SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom, &borders.right) != 0) {
        return {};
    }
    return borders;
}

void rememberNormalRect() {
    // Until the inside is fitted to the frame, what the window shows is not yet the user's.
    if (window == nullptr || fitDeadline != 0) return;
    Uint32 flags = SDL_GetWindowFlags(window);
    if (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN)) return;
    ScreenRect client;
    SDL_GetWindowPosition(window, &client.x, &client.y);
    SDL_GetWindowSize(window, &client.w, &client.h);
    normalRect = frameAround(client, frameBorders());
}

}  // namespace

std::optional<WindowPlacement> placementFromJson(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 5) return std::nullopt;
    int numbers[5];
    for (size_t i = 0; i < 5; ++i) {
        const nlohmann::json& element = value[i];
        if (element.is_number_integer()) {
            numbers[i] = static_cast<int>(element.get<int64_t>());
        } else if (element.is_number_float()) {
            double d = element.get<double>();
            if (!std::isfinite(d) || d < INT32_MIN || d > INT32_MAX) return std::nullopt;
            numbers[i] = static_cast<int>(std::trunc(d));
        } else {
            return std::nullopt;  // a text, null or object among the five: the placement is unusable
        }
    }
    return WindowPlacement{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4] != 0};
}

nlohmann::json placementToJson(const WindowPlacement& placement) {
    return nlohmann::json::array(
        {placement.left, placement.top, placement.right, placement.bottom, placement.maximized ? 1 : 0});
}

bool placementFitsDisplays(const WindowPlacement& placement, const std::vector<ScreenRect>& displays) {
    const int width = placement.right - placement.left;
    const int height = placement.bottom - placement.top;
    if (width < 200 || height < 150 || width > 32768 || height > 32768) return false;
    for (const ScreenRect& d : displays) {
        int overlapW = std::min(placement.right, d.x + d.w) - std::max(placement.left, d.x);
        int overlapH = std::min(placement.bottom, d.y + d.h) - std::max(placement.top, d.y);
        if (overlapW >= 100 && overlapH >= 50) return true;
    }
    return false;
}

ScreenRect frameAround(const ScreenRect& client, const FrameBorders& borders) {
    return {client.x - borders.left, client.y - borders.top, client.w + borders.left + borders.right,
            client.h + borders.top + borders.bottom};
}

ScreenRect clientInside(const ScreenRect& frame, const FrameBorders& borders) {
    return {frame.x + borders.left, frame.y + borders.top, std::max(1, frame.w - borders.left - borders.right),
            std::max(1, frame.h - borders.top - borders.bottom)};
}

ScreenRect firstFrame(int width, int height, const ScreenRect& workArea) {
    if (workArea.w <= 0 || workArea.h <= 0) return {0, 0, width, height};
    const int w = std::min(width, workArea.w);
    const int h = std::min(height, workArea.h);
    return {workArea.x + (workArea.w - w) / 2, workArea.y + (workArea.h - h) / 2, w, h};
}

int displayUnder(const ScreenRect& frame, const std::vector<ScreenRect>& displays) {
    int best = -1;
    long long bestArea = 0;
    for (size_t i = 0; i < displays.size(); ++i) {
        const ScreenRect& d = displays[i];
        const long long w = std::min(frame.x + frame.w, d.x + d.w) - std::max(frame.x, d.x);
        const long long h = std::min(frame.y + frame.h, d.y + d.h) - std::max(frame.y, d.y);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = static_cast<int>(i);
        }
    }
    return best;
}

ScreenRect fitIntoWorkArea(const ScreenRect& frame, const ScreenRect& workArea) {
    if (workArea.w <= 0 || workArea.h <= 0) return frame;
    ScreenRect fitted = frame;
    fitted.w = std::min(frame.w, workArea.w);
    fitted.h = std::min(frame.h, workArea.h);
    fitted.x = std::clamp(frame.x, workArea.x, workArea.x + workArea.w - fitted.w);
    fitted.y = std::clamp(frame.y, workArea.y, workArea.y + workArea.h - fitted.h);
    return fitted;
}

OpeningPlace openingPlace(const std::optional<WindowPlacement>& saved, const std::vector<ScreenRect>& displays,
                          const std::vector<ScreenRect>& workAreas, const ScreenRect& first) {
    OpeningPlace place{first, saved && saved->maximized};
    if (saved && placementFitsDisplays(*saved, displays)) {
        const ScreenRect rect{saved->left, saved->top, saved->right - saved->left, saved->bottom - saved->top};
        // Saved on a larger screen, or one arranged otherwise: the frame stays on this one.
        const int display = displayUnder(rect, displays);
        const bool known = display >= 0 && static_cast<size_t>(display) < workAreas.size();
        place.frame = fitIntoWorkArea(rect, known ? workAreas[static_cast<size_t>(display)] : ScreenRect{});
    }
    return place;
}

bool createMainWindow(float scale, std::string& why) {
    const std::vector<ScreenRect> displays = displayBounds();
    std::vector<ScreenRect> workAreas;
    for (size_t i = 0; i < displays.size(); ++i) workAreas.push_back(workAreaOf(static_cast<int>(i)));
    const OpeningPlace place =
        openingPlace(placementFromJson(Settings::instance().get("Window.Placement")), displays, workAreas,
                     firstFrame(static_cast<int>(kBaseWidth * scale), static_cast<int>(kBaseHeight * scale),
                                workAreaOf(0)));
    openingFrame = place.frame;
    openingMaximized = place.maximized;

    // A new window's position is its frame's (the window manager keeps the given corner); its size
    // is the inside's, made right below or once the frame is known (showMainWindow). It is made
    // in its normal state, so the frame asked for is the normal one.
    window = ui::createGlWindow("Quarn", openingFrame.x, openingFrame.y, openingFrame.w, openingFrame.h,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI, glContext, why);
    if (window == nullptr) return false;
    normalRect = openingFrame;
    fitDeadline = 0;
    applyMinimumWindowSize(scale);
    ui::decorateWindow(window);
    bool frameKnown = false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        void* x11Display = info.info.x11.display;
        const unsigned long x11Window = info.info.x11.window;
        visibility = std::make_unique<platform::WindowVisibility>(x11Display, x11Window);
        // SDL keeps the window system's events to itself unless asked for them.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        if (const std::optional<platform::FrameExtents> frame =
                platform::askFrameExtents(x11Display, x11Window, static_cast<int>(kFrameWaitMs))) {
            const ScreenRect client =
                clientInside(openingFrame, {frame->left, frame->top, frame->right, frame->bottom});
            SDL_SetWindowSize(window, client.w, client.h);
            frameKnown = true;
        }
    }
    // The window manager keeps the size the window has when it is first shown as the one to
    // restore it to: the maximised state is asked for only now, with the inside already right.
    if (openingMaximized) SDL_MaximizeWindow(window);
    if (!frameKnown && !openingMaximized) {
        fitDeadline = 1;  // armed when shown
    }
    return true;
}

namespace {

// Fits the inside into the opening rectangle once the window manager has said how wide its frame
// is, which it does a moment after the window is shown; with no frame by then there is none.
void fitOpeningFrame() {
    if (fitDeadline == 0) return;
    const FrameBorders borders = frameBorders();
    if ((borders.left | borders.top | borders.right | borders.bottom) == 0) {
        if (SDL_TICKS_PASSED(SDL_GetTicks(), fitDeadline)) fitDeadline = 0;
        return;
    }
    fitDeadline = 0;
    if (SDL_GetWindowFlags(window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN)) return;
    const ScreenRect client = clientInside(openingFrame, borders);
    SDL_SetWindowSize(window, client.w, client.h);
    SDL_SetWindowPosition(window, client.x, client.y);
    rememberNormalRect();
}

}  // namespace

void showMainWindow() {
    if (window == nullptr) return;
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    if (fitDeadline != 0) {
        fitDeadline = SDL_GetTicks() + kFrameWaitMs;
        if (fitDeadline == 0) fitDeadline = 1;
        fitOpeningFrame();
    }
}

void hideMainWindow() {
    if (window == nullptr) return;
    SDL_HideWindow(window);
    // Pumping lets the window system take it off the screen before the wait begins.
    SDL_PumpEvents();
}

void destroyMainWindow() {
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    visibility.reset();
    ui::destroyGlWindow(window, glContext);
    glContext = nullptr;
    window = nullptr;
}

SDL_Window* mainWindow() {
    return window;
}

float mainWindowScale() {
    return window != nullptr ? displayScale(SDL_GetWindowDisplayIndex(window)) : 1.0f;
}

void applyMinimumWindowSize(float scale) {
    if (window != nullptr) {
        SDL_SetWindowMinimumSize(window, static_cast<int>(kMinimumWidth * scale),
                                 static_cast<int>(kMinimumHeight * scale));
    }
}

void saveWindowPlacement() {
    if (window == nullptr) return;
    rememberNormalRect();
    // Closed while minimised: the restored rectangle, not maximised (whatever it was before).
    const Uint32 flags = SDL_GetWindowFlags(window);
    const bool maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0 && (flags & SDL_WINDOW_MINIMIZED) == 0;
    if (normalRect.w <= 0 || normalRect.h <= 0) return;
    WindowPlacement placement{normalRect.x, normalRect.y, normalRect.x + normalRect.w, normalRect.y + normalRect.h,
                              maximized};
    Settings::instance().set("Window.Placement", placementToJson(placement));
}

bool handleMainWindowEvent(const SDL_Event& event) {
    if (closing) return true;
    fitOpeningFrame();
    if (event.type == SDL_SYSWMEVENT) {
        if (visibility && event.syswm.msg != nullptr && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
            visibility->follow(&event.syswm.msg->msg.x11.event);
        }
        return false;
    }
    if (event.type == SDL_QUIT) {
        closing = true;
        // The session ends, the process is asked to terminate, or the last window went.
        saveWindowPlacement();
        return true;
    }
    if (event.type != SDL_WINDOWEVENT || window == nullptr || event.window.windowID != SDL_GetWindowID(window)) {
        return false;
    }
    switch (event.window.event) {
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
        rememberNormalRect();
        return false;
    case SDL_WINDOWEVENT_CLOSE:
        closing = true;
        saveWindowPlacement();
        return true;
    default:
        return false;
    }
}

bool mainWindowHidden() {
    if (window == nullptr) return true;
    if (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return true;
    return visibility && visibility->hidden();
}

void raiseMainWindow() {
    if (window == nullptr) return;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
}

void requestMainWindowClose() {
    closeRequested.store(true);
}

bool takeMainWindowCloseRequest() {
    return closeRequested.exchange(false);
}

}  // namespace qn
