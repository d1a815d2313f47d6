/*
 * Runs a real SDL and OpenGL window for tests and counts pixels in the pictures taken from it. The
 * window and its GL context sit in two file-level variables, so one window is open at a time and
 * the frame functions work on it between openTestWindow and closeTestWindow. A frame is
 * beginTestFrame, ImGui::NewFrame by the caller, the drawing, then endTestFrame; keepPagePicture
 * runs that loop for a page. The pixel counters need only the PNG.
 */
#include "testing/ui/test_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/ui/fonts.h"
#include "app/ui/image_cache.h"
#include "app/ui/imgui_window.h"
#include "app/ui/input_mode.h"
#include "app/ui/messages.h"
#include "app/ui/keyboard_window.h"
#include "app/ui/screenshot.h"
#include "app/ui/theme.h"
#include "app/ui/window_state.h"
#include "foundation/paths.h"
#include "foundation/task_queue.h"

namespace qn::test {
namespace {

SDL_Window* window = nullptr;
void* glContext = nullptr;

bool neverBlocks(Tab) {
    return false;
}

// Why the picture `path` was not written: which folder, and what stands in its way.
std::string whyNotWritten(const std::string& path) {
    const std::string folder = parentPath(path);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return "its folder " + folder + " cannot be made: " + error.message();
    if (::access(folder.c_str(), W_OK) != 0) return "its folder " + folder + " cannot be written: " + std::strerror(errno);
    return "the window's pixels could not be read back or encoded";
}

}  // namespace

bool openTestWindow(std::string& why, int width, int height) {
    if (std::getenv("DISPLAY") == nullptr) {
        why = "DISPLAY is not set: no X server to open the window on";
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return false;
    }
    window = ui::createGlWindow("Quarn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0, glContext,
                                why);
    if (window == nullptr) {
        SDL_Quit();
        return false;
    }
    ui::windowState().window = window;
    ui::createImGuiContext();
    ui::applyTheme(1.0f);
    loadFonts(1.0f);
    ui::startImGuiBackends(window, glContext);
    return true;
}

void closeTestWindow() {
    // The backends go first because they keep their data in the ImGui context and free GL objects,
    // which needs the GL context that is destroyed last.
    ui::stopImGuiBackends();
    ImGui::DestroyContext();
    ui::windowState().window = nullptr;
    // The fonts went with the context; a later context of the same test program must not use them.
    ui::windowState().headingFont = nullptr;
    ui::windowState().smallFont = nullptr;
    ui::destroyGlWindow(window, glContext);
    window = nullptr;
    glContext = nullptr;
    SDL_Quit();
}

SDL_Window* testWindow() {
    return window;
}

void beginTestFrame() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) ImGui_ImplSDL2_ProcessEvent(&event);
    ui::runMainThreadTasks();
    images::uploadPending();
    ui::beginBackendFrame();
    // Set after the backends' new frame, since the SDL backend may write the real pointer position
    // there; -FLT_MAX is ImGui's value for no mouse.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

bool endTestFrame(const std::string& picture) {
    ImGui::Render();
    int width = 0, height = 0;
    ui::renderImGuiFrame(window, width, height, true);  // as the main window's frames
    // The picture is read before the swap, after which the back buffer's contents are undefined.
    // Without a path nothing is saved and the frame counts as a success.
    const bool saved = picture.empty() || saveBackBufferPng(width, height, picture);
    if (!saved) ADD_FAILURE() << "The picture " << picture << " was not written: " << whyNotWritten(picture);
    SDL_GL_SwapWindow(window);
    return saved;
}

void drawTestPage(const ui::TabPage& page) {
    ui::drawTabbedWindow({page}, neverBlocks, nullptr, nullptr);
    input::updateInputMode();
    ui::drawMessages();
    input::drawKeyboard();
}

std::string artifactPath(const std::string& name) {
    return std::string(QUARN_ARTIFACTS_DIR) + "/" + name;
}

std::string keepPagePicture(const ui::TabPage& page, const std::string& name) {
    const std::string path = artifactPath(name);
    // A picture left by an earlier run would otherwise pass for this one's if saving failed.
    std::remove(path.c_str());
    for (int frame = 1; frame <= kScreenshotFrame; ++frame) {
        beginTestFrame();
        ImGui::NewFrame();
        drawTestPage(page);
        // Only the last frame gets a path; the earlier ones pass an empty one and return true, so
        // the empty result can come only from the last frame.
        if (!endTestFrame(frame == kScreenshotFrame ? path : "")) return {};
    }
    return path;
}

PixelCount countPixels(const std::string& png, const std::function<bool(const unsigned char* rgba)>& match) {
    return countPixels(png, 0, 0, INT_MAX, INT_MAX, match);
}

PixelCount countPixels(const std::string& png, int left, int top, int right, int bottom,
                       const std::function<bool(const unsigned char* rgba)>& match) {
    int width = 0, height = 0, channels = 0;
    // Four channels are asked for whatever the PNG holds, so the step between pixels is 4 bytes.
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) return {};
    PixelCount count;
    // The bounds are cut to the picture: for one 100 pixels wide, left -5 and right 200 give x
    // from 0 to 99. A rectangle wholly outside, or with right not above left, leaves both counts
    // at 0.
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, width); ++x) {
            ++count.total;
            if (match(pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4)) {
                ++count.matching;
            }
        }
    }
    stbi_image_free(pixels);
    return count;
}

}  // namespace qn::test
