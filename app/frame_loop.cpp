#include "app/frame_loop.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cmath>

#include "app/main_page.h"
#include "app/main_window.h"
#include "app/ui/frame_guard.h"
#include "app/ui/screenshot.h"
#include "app/ui/fonts.h"
#include "app/ui/gamepad.h"
#include "app/ui/image_cache.h"
#include "app/ui/imgui_window.h"
#include "app/ui/input_mode.h"
#include "app/ui/key_events.h"
#include "app/ui/sounds.h"
#include "app/ui/theme.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/log.h"
#include "foundation/task_queue.h"
#include "platform/single_instance.h"

namespace qn {
namespace {

// Drains every queued event; true when the window is closing.
bool handleEvents(ui::KeyEventQueue& keys) {
    bool closing = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ui::forwardWindowEvent(event, keys);
        if (handleMainWindowEvent(event)) closing = true;
    }
    if (takeMainWindowCloseRequest()) {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = SDL_GetWindowID(mainWindow());
        if (handleMainWindowEvent(close)) closing = true;
    }
    return closing;
}

void followDisplayScale() QN_REQUIRES(uiThread) {
    ui::WindowState& state = ui::windowState();
    const float scale = mainWindowScale();
    if (scale > 0.0f && std::fabs(scale - state.dpiScale) > 0.01f) {
        state.dpiScale = scale;
        ui::applyTheme(scale);
        loadFonts(scale);
        applyMinimumWindowSize(scale);
        // The renderer rebuilds its font texture on its next new frame.
        ImGui_ImplOpenGL3_DestroyDeviceObjects();
    }
}

// Without working vertical sync (software renderers, some virtual displays) the loop would draw as
// fast as it can; a launcher needs no more than about 60 frames a second.
void limitFrameRate(Uint64& lastFrame) {
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const double elapsedMs =
        static_cast<double>(SDL_GetPerformanceCounter() - lastFrame) * 1000.0 / static_cast<double>(frequency);
    if (elapsedMs < 15.0) SDL_Delay(static_cast<Uint32>(16.0 - elapsedMs));
    lastFrame = SDL_GetPerformanceCounter();
}

}  // namespace

void runFrameLoop(platform::InstanceLock& lock) QN_REQUIRES(uiThread) {
    SDL_Window* window = mainWindow();
    const std::string screenshotPath = screenshotRequestPath();
    int framesDrawn = 0;
    Uint64 lastFrame = SDL_GetPerformanceCounter();
    ui::KeyEventQueue keys;

    for (;;) {
        if (handleEvents(keys)) break;
        platform::serveRaiseRequests(lock, raiseMainWindow);

        // Minimised or hidden: nothing to draw.
        if (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) {
            SDL_Delay(16);
            continue;
        }

        followDisplayScale();
        ui::runMainThreadTasks();
        images::uploadPending();
        ui::beginBackendFrame(keys);
        controller::frameUpdate();
        ui::feedEnterAsActivate(ImGui::GetIO());
        ImGui::NewFrame();
        ui::drawGuardingStoreErrors([]() QN_REQUIRES(uiThread) {
            input::gamepadShortcuts();
            drawMainPage();
            ui::drawOverlays();
        });
        sounds::playDeferred();
        ImGui::Render();

        int width = 0, height = 0;
        ui::renderImGuiFrame(window, width, height);
        if (++framesDrawn == kScreenshotFrame && !screenshotPath.empty()) {
            if (!saveBackBufferPng(width, height, screenshotPath)) log("Could not write the screenshot " + screenshotPath);
        }
        SDL_GL_SwapWindow(window);
        limitFrameRate(lastFrame);
    }
}

}  // namespace qn
