#include "app/frame_loop.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <chrono>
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

// While nothing of the window can be seen the loop sleeps until an event or a posted task comes;
// it looks again this often for what sends neither (a later start asking to raise the window).
constexpr int kHiddenWaitMs = 100;

Uint32 wakeEventType = static_cast<Uint32>(-1);

void wakeFrameLoop() {
    SDL_Event event{};
    event.type = wakeEventType;
    SDL_PushEvent(&event);
}

void sleepUntilEventOrTask() {
    const bool wakeable = wakeEventType != static_cast<Uint32>(-1);
    if (wakeable) ui::setMainThreadWaker(wakeFrameLoop);
    // A task posted before the waker was in place would otherwise wait out the whole sleep.
    if (!ui::waitForMainThreadTasks(std::chrono::milliseconds(0))) SDL_WaitEventTimeout(nullptr, kHiddenWaitMs);
    if (wakeable) ui::setMainThreadWaker(nullptr);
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
    ui::windowState().keys = &keys;
    wakeEventType = SDL_RegisterEvents(1);

    for (;;) {
        if (handleEvents(keys)) break;
        platform::serveRaiseRequests(lock, raiseMainWindow);

        // Nothing of the window can be seen: nothing is drawn. What other threads post still runs
        // (a game that ended brings a minimised window back through a task).
        if (mainWindowHidden()) {
            ui::runMainThreadTasks();
            sleepUntilEventOrTask();
            lastFrame = SDL_GetPerformanceCounter();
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
        ui::renderImGuiFrame(window, width, height, true);
        if (++framesDrawn == kScreenshotFrame && !screenshotPath.empty()) {
            if (!saveBackBufferPng(width, height, screenshotPath)) log("Could not write the screenshot " + screenshotPath);
        }
        ui::presentFrame(window);
        limitFrameRate(lastFrame);
    }
    ui::windowState().keys = nullptr;
}

}  // namespace qn
