#pragma once
// Dear ImGui on an SDL window with an OpenGL context: the shared set-up of the main window and of
// windows that run ImGui frames of their own.
#include <cstdint>
#include <optional>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace qn::platform {
struct ScreenDpi;
}

namespace qn {

// The scale of a display reporting this DPI: DPI / 96 in quarter steps, never below 1; 1 when the
// display reports none.
float scaleFromDpi(float dpi);
// The DPI the interface is drawn for: the desktop's text DPI setting where it has one, else the
// monitor's own (from its size, as SDL reports it), else the one the display server's screen size
// gives; 0 for none.
float displayDpi(const platform::ScreenDpi& server, std::optional<float> monitor);
// The scale of the display at that SDL index.
float displayScale(int displayIndex);

}  // namespace qn

namespace qn::ui {

class KeyEventQueue;

// Without a display SDL falls back to drivers that draw nowhere; a window nobody can see is no use,
// unless someone asked for such a driver on purpose. Call after SDL's video start.
bool hasVisibleDisplay();

// The program's icon and, on X11, the dark variant of the title bar.
void decorateWindow(SDL_Window* window);

// Where a window's inside stands on the screen, and its X11 window (0 elsewhere), for a window of
// another program to open over it; all 0 without a window.
struct WindowSpot {
    int left = 0, top = 0, width = 0, height = 0;
    unsigned long x11Window = 0;
};
WindowSpot windowSpot(SDL_Window* window);

// Creates an SDL window (flags plus SDL_WINDOW_OPENGL) with an OpenGL 3.3 core context and makes
// the context current. Null, with the reason, when either cannot be made.
SDL_Window* createGlWindow(const char* title, int x, int y, int width, int height, uint32_t flags,
                           void*& glContext, std::string& why);
void destroyGlWindow(SDL_Window* window, void* glContext);

// Creates an ImGui context and makes it current: keyboard and gamepad navigation, no imgui.ini.
void createImGuiContext();
// Connects the current context to the window and its OpenGL context.
void startImGuiBackends(SDL_Window* window, void* glContext);
void stopImGuiBackends();
// The platform and renderer halves of a new frame; ImGui::NewFrame follows.
void beginBackendFrame();
// The same for a window whose keys go through a queue: the waiting key events reach ImGui here.
void beginBackendFrame(KeyEventQueue& keys);
// Hands one window event to ImGui: keys, typed text and the mouse's buttons, wheel and moves through
// the queue, in the order they came; everything else at once.
void forwardWindowEvent(const SDL_Event& event, KeyEventQueue& keys);
// Clears the window's drawable with the background colour and draws ImGui's draw data on it. The
// drawable size comes back for callers that read the pixels before presenting. With `pageBackground`
// the clear is the theme's colour of a page (a child window's): the tabbed main window draws none of
// its own there (see drawTabbedWindow), since a clear costs a software renderer far less than a
// fill over the whole window.
void renderImGuiFrame(SDL_Window* window, int& width, int& height, bool pageBackground = false);
// Puts the drawn frame on the screen. For the end-to-end tests, when QUARN_FRAME_COUNTER is set,
// the frames presented and the key and mouse button events handled so far then go on the window
// (platform/frame_counter.h), so a test waits for the frame that follows its key, with the text
// the frame shows (shown_text.h).
void presentFrame(SDL_Window* window);
// What the window's status line showed in the frame being drawn, for presentFrame to hand on.
void noteStatusLine(const std::string& text);

}  // namespace qn::ui
