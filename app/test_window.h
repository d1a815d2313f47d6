#pragma once
// The real main window with Dear ImGui drawing on it, for the tests that draw on the test X server
// and keep pictures of what they drew. Header-only: it belongs to the tests, not to the program.
#include <SDL.h>
#include <imgui.h>

#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "app/ui/fonts.h"
#include "app/ui/imgui_window.h"
#include "app/ui/theme.h"
#include "app/ui/window_state.h"

namespace qn::test {

// Opens the main window with the theme, the fonts and the ImGui backends at scale 1. False, with
// the reason, when there is no X server with OpenGL 3.3 to draw on.
inline bool openTestWindow(std::string& error) {
    if (std::getenv("DISPLAY") == nullptr) {
        error = "DISPLAY is not set: no X server to open the window on";
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    if (!createMainWindow(1.0f, error)) {
        SDL_Quit();
        return false;
    }
    ui::windowState().window = mainWindow();
    showMainWindow();
    ui::createImGuiContext();
    ui::applyTheme(1.0f);
    loadFonts(1.0f);
    ui::startImGuiBackends(mainWindow(), SDL_GL_GetCurrentContext());
    return true;
}

// Undoes openTestWindow.
inline void closeTestWindow() {
    ui::stopImGuiBackends();
    ImGui::DestroyContext();
    ui::windowState().window = nullptr;
    destroyMainWindow();
    SDL_Quit();
}

}  // namespace qn::test
