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
// The last rectangle the window had while neither maximised nor minimised.
ScreenRect normalRect;
std::atomic<bool> closeRequested{false};
bool closing = false;  // the placement is saved once, by the first of the closing events
// Follows the window system's own events about the window (X11); null elsewhere.
std::unique_ptr<platform::WindowVisibility> visibility;

std::vector<ScreenRect> displayBounds() {
    std::vector<ScreenRect> out;
    int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) == 0) out.push_back({r.x, r.y, r.w, r.h});
    }
    return out;
}

void rememberNormalRect() {
    if (window == nullptr) return;
    Uint32 flags = SDL_GetWindowFlags(window);
    if (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN)) return;
    SDL_GetWindowPosition(window, &normalRect.x, &normalRect.y);
    SDL_GetWindowSize(window, &normalRect.w, &normalRect.h);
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

bool createMainWindow(float scale, std::string& error) {
    int width = static_cast<int>(kBaseWidth * scale);
    int height = static_cast<int>(kBaseHeight * scale);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        width = std::min(width, usable.w);
        height = std::min(height, usable.h);
    }
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    std::optional<WindowPlacement> placement = placementFromJson(Settings::instance().get("Window.Placement"));
    if (placement && placementFitsDisplays(*placement, displayBounds())) {
        x = placement->left;
        y = placement->top;
        width = placement->right - placement->left;
        height = placement->bottom - placement->top;
        if (placement->maximized) flags |= SDL_WINDOW_MAXIMIZED;
    }

    window = ui::createGlWindow("Quarn", x, y, width, height, flags, glContext, error);
    if (window == nullptr) return false;
    normalRect = {x, y, width, height};
    if (x == SDL_WINDOWPOS_CENTERED) rememberNormalRect();
    applyMinimumWindowSize(scale);
    ui::decorateWindow(window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        visibility = std::make_unique<platform::WindowVisibility>(info.info.x11.display, info.info.x11.window);
        // SDL keeps the window system's events to itself unless asked for them.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    return true;
}

void showMainWindow() {
    if (window == nullptr) return;
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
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
    const bool maximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
    if (normalRect.w <= 0 || normalRect.h <= 0) return;
    WindowPlacement placement{normalRect.x, normalRect.y, normalRect.x + normalRect.w, normalRect.y + normalRect.h,
                              maximized};
    Settings::instance().set("Window.Placement", placementToJson(placement));
}

bool handleMainWindowEvent(const SDL_Event& event) {
    if (closing) return true;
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
