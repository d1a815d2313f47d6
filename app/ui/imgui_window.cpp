/*
 * Opens an SDL window with an OpenGL context, runs Dear ImGui on it and carries events in and
 * frames out. The calls go in order: createGlWindow, createImGuiContext, startImGuiBackends, then
 * for each frame the events, beginBackendFrame, the drawing, renderImGuiFrame and presentFrame.
 * Keyboard, text and pointer events go through a KeyEventQueue, which is applied to ImGui's input
 * after the backends' own update; the rest goes straight to the SDL backend. When
 * QUARN_FRAME_COUNTER is set, presentFrame also publishes frame and input counts and changed texts
 * for the X11 window.
 */
#include "app/ui/imgui_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/app_icon.h"
#include "app/ui/key_events.h"
#include "app/ui/nav_keys.h"
#include "app/ui/shown_text.h"
#include "platform/frame_counter.h"
#include "platform/screen_dpi.h"
#include "platform/window_theme.h"

namespace qn {

// Rounds to quarter steps of 96 dpi: 110 gives 4.58 quarters, rounded to 5, so 1.25, while 100
// gives 1.0. The result stays between 1 and 4, so 72 dpi does not shrink anything. The negated
// test also catches NaN, which a plain `dpi <= 0` would let through.
float scaleFromDpi(float dpi) {
    if (!(dpi > 0.0f)) return 1.0f;
    float scale = std::round(dpi / 96.0f * 4.0f) / 4.0f;
    return std::clamp(scale, 1.0f, 4.0f);
}

// The desktop's own setting wins, then the monitor's density, then the one worked out from the
// server's screen size. With none of them the answer is 0, which scaleFromDpi turns into a scale
// of 1.
float displayDpi(const platform::ScreenDpi& server, std::optional<float> monitor) {
    if (server.desktop) return *server.desktop;
    if (monitor && *monitor > 0.0f) return *monitor;
    return server.screenSize.value_or(0.0f);
}

float displayScale(int displayIndex) {
    // The server's answer comes with a connection of its own: it is read once. SDL knows a monitor
    // only by the size its output reports, which many screens and virtual displays do not.
    static const platform::ScreenDpi server = platform::screenDpi();
    std::optional<float> monitor;
    float dpi = 0.0f;
    // The first value SDL gives is the diagonal density. A negative index or a failed query leaves
    // `monitor` empty, so displayDpi goes on to the server's figure.
    if (displayIndex >= 0 && SDL_GetDisplayDPI(displayIndex, &dpi, nullptr, nullptr) == 0) monitor = dpi;
    return scaleFromDpi(displayDpi(server, monitor));
}

}  // namespace qn

namespace qn::ui {

// The offscreen and dummy drivers show nothing, so they count only when SDL_VIDEODRIVER names that
// very driver, not when SDL ended up with it by itself. Before SDL's video is started there is no
// driver and the answer is false.
bool hasVisibleDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    const std::string name(driver);
    if (name != "offscreen" && name != "dummy") return true;
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return requested != nullptr && name == requested;
}

void decorateWindow(SDL_Window* window) {
    if (window == nullptr) return;
    std::vector<uint32_t> pixels = appIconPixels(kAppIconSize);
    // The surface uses `pixels` without copying them, so the vector must live until the surface is
    // freed. SDL_SetWindowIcon makes its own copy, so freeing right after it is fine.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kAppIconSize, kAppIconSize, 32,
                                                           kAppIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
    SDL_SysWMinfo info;
    // SDL compares this version with its own and refuses the query if it is not filled in first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        platform::preferDarkTitleBar(info.info.x11.display, info.info.x11.window);
    }
}

// Position and size are in SDL's window units, not in the drawable's pixels. The X11 window is
// filled in only under X11; without a window the spot keeps its defaults.
WindowSpot windowSpot(SDL_Window* window) {
    WindowSpot spot;
    if (window == nullptr) return spot;
    SDL_GetWindowPosition(window, &spot.left, &spot.top);
    SDL_GetWindowSize(window, &spot.width, &spot.height);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) spot.x11Window = info.info.x11.window;
    return spot;
}

// On success the caller owns both the window and glContext, which is current on this thread, and
// gives them back through destroyGlWindow. On failure nothing is left open and `why` holds SDL's
// message.
SDL_Window* createGlWindow(const char* title, int x, int y, int width, int height, uint32_t flags,
                           void*& glContext, std::string& why) {
    // The attributes must be set before the window is created, as SDL picks its pixel format by
    // them. Version 3.3 core is what the "#version 330 core" shaders of startImGuiBackends need.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_Window* window = SDL_CreateWindow(title, x, y, width, height, flags | SDL_WINDOW_OPENGL);
    if (window == nullptr) {
        why = SDL_GetError();
        return nullptr;
    }
    glContext = SDL_GL_CreateContext(window);
    if (glContext == nullptr) {
        why = SDL_GetError();
        SDL_DestroyWindow(window);
        return nullptr;
    }
    SDL_GL_MakeCurrent(window, glContext);
    // The interval belongs to the current context, hence after MakeCurrent. Where the driver
    // honours it, each swap waits for the screen's refresh.
    SDL_GL_SetSwapInterval(1);
    return window;
}

void destroyGlWindow(SDL_Window* window, void* glContext) {
    // The context goes first, while the window it was made for still exists.
    if (glContext != nullptr) SDL_GL_DeleteContext(glContext);
    if (window != nullptr) SDL_DestroyWindow(window);
}

void createImGuiContext() {
    IMGUI_CHECKVERSION();
    // Made current explicitly, because CreateContext does not replace a context that is already
    // current, and the lines below would then configure the old one.
    ImGui::SetCurrentContext(ImGui::CreateContext());
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.IniFilename = nullptr;  // no imgui.ini is read or written
    noteKeyOwnerEachFrame();
}

// Needs the ImGui context of createImGuiContext and a current OpenGL context; both backends keep
// their state there.
void startImGuiBackends(SDL_Window* window, void* glContext) {
    ImGui_ImplSDL2_InitForOpenGL(window, glContext);
    ImGui_ImplOpenGL3_Init("#version 330 core");
}

// Must run before the ImGui context and the OpenGL context are destroyed, since the renderer still
// deletes its GL objects.
void stopImGuiBackends() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
}

void beginBackendFrame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
}

void beginBackendFrame(KeyEventQueue& keys) {
    beginBackendFrame();
    // Applied after the SDL backend's NewFrame, which writes its own pointer state into the same
    // io and would otherwise overwrite what the queue puts there. ImGui::NewFrame has to come
    // after this call to see the result.
    keys.apply(ImGui::GetIO());
}

namespace {

// ImGui's index of an SDL mouse button; -1 for those it has none for.
int imguiButton(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

// One step per event whatever its size: 3 becomes 1, -2 becomes -1 and 0 stays 0.
float notches(Sint32 amount) {
    return amount > 0 ? 1.0f : amount < 0 ? -1.0f : 0.0f;
}

KeyEvent pointerEvent(PointerChange change, Sint32 x, Sint32 y) {
    KeyEvent event;
    event.pointer = change;
    event.x = static_cast<float>(x);
    event.y = static_cast<float>(y);
    return event;
}

}  // namespace

// Events that go into the queue return at once, so that the backend does not handle them a second
// time. Those that leave the switch by `break` reach the backend at the end.
void forwardWindowEvent(const SDL_Event& event, KeyEventQueue& keys) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const Uint16 mod = event.key.keysym.mod;
        KeyEvent key;
        // Pairs the key with the server time that an earlier SDL_SYSWMEVENT stored through
        // serverStamp, so events must be forwarded in the order SDL delivers them.
        key.time = keys.times().take(keys.now());
        // A scancode is the key's place on the keyboard, whatever the layout; the characters typed
        // arrive separately as SDL_TEXTINPUT.
        key.key = event.key.keysym.scancode;
        key.down = event.type == SDL_KEYDOWN;
        key.modifiers = {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
        keys.push(std::move(key));
        return;
    }
    case SDL_TEXTINPUT: {
        KeyEvent text;
        text.text = event.text.text;
        keys.push(std::move(text));
        return;
    }
    case SDL_SYSWMEVENT:
        // The window system's time of a key event, which SDL reports next.
        if (event.syswm.msg != nullptr && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
            const XEvent& x = event.syswm.msg->msg.x11.event;
            if (x.type == KeyPress || x.type == KeyRelease) keys.times().serverStamp(x.xkey.time, keys.now());
        }
        return;
    // The pointer's events take their place among the keys: a click waits for the keys typed
    // before it (the backend would hand it over in the next frame, before them).
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        KeyEvent button = pointerEvent(PointerChange::button, event.button.x, event.button.y);
        button.button = imguiButton(event.button.button);
        // Buttons ImGui has no index for are dropped, for the backend too.
        if (button.button < 0) return;
        button.down = event.type == SDL_MOUSEBUTTONDOWN;
        keys.push(std::move(button));
        return;
    }
    case SDL_MOUSEWHEEL: {
        KeyEvent wheel = pointerEvent(PointerChange::wheel, event.wheel.mouseX, event.wheel.mouseY);
        wheel.wheelX = notches(event.wheel.x);
        wheel.wheelY = notches(event.wheel.y);
        keys.push(std::move(wheel));
        return;
    }
    case SDL_MOUSEMOTION:
        keys.push(pointerEvent(PointerChange::moved, event.motion.x, event.motion.y));
        return;
    case SDL_WINDOWEVENT:
        // ImGui lets go of every key when the window loses the keyboard; nothing older may follow.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keys.clear();
        break;
    default:
        break;
    }
    ImGui_ImplSDL2_ProcessEvent(&event);
}

// Draws what the last ImGui::Render produced, so that call must come first. Width and height are
// handed back in pixels, which on a high-density screen can be more than the window's size.
// Nothing is shown until presentFrame swaps the buffers.
void renderImGuiFrame(SDL_Window* window, int& width, int& height, bool pageBackground) {
    SDL_GL_GetDrawableSize(window, &width, &height);
    glViewport(0, 0, width, height);
    if (pageBackground) {
        // Clears to the colour of child windows, with its alpha replaced by 1 so that the window
        // stays opaque.
        const ImVec4& colour = ImGui::GetStyle().Colors[ImGuiCol_ChildBg];
        glClearColor(colour.x, colour.y, colour.z, 1.0f);
    } else {
        glClearColor(0.07f, 0.07f, 0.08f, 1.0f);
    }
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

namespace {

bool framesCounted() {
    // Read once, so setting the variable later has no effect. Being present is enough, even with
    // an empty value.
    static const bool counted = std::getenv("QUARN_FRAME_COUNTER") != nullptr;
    return counted;
}

// The status line of the frame being drawn, and the one last handed on; the same of the text the
// whole window shows.
std::string frameStatusLine;
// Kept to tell whether a text changed since it was last published, so that an unchanged one is not
// sent with every frame.
std::string publishedStatusLine;
bool statusLineNoted = false;
std::string publishedShownText;

}  // namespace

// Called while a frame is drawn; when called twice before presentFrame, the later text is the one
// published.
void noteStatusLine(const std::string& text) {
    if (!framesCounted()) return;
    frameStatusLine = text;
    statusLineNoted = true;
}

// The swap comes before the count, so a published number stands for a frame already handed to the
// display. Without the frame counter nothing more than the swap is done.
void presentFrame(SDL_Window* window) {
    SDL_GL_SwapWindow(window);
    if (!framesCounted()) return;
    static uint64_t frames = 0;
    ++frames;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        const bool changed = statusLineNoted && frameStatusLine != publishedStatusLine;
        // ImGui's draw data holds until the next NewFrame, so presentFrame has to be called before
        // that one starts.
        const ImDrawData* drawn = ImGui::GetDrawData();
        std::string shown = drawn != nullptr ? formatShownLines(shownLines(*drawn, *ImGui::GetIO().Fonts)) : std::string();
        const bool shownChanged = shown != publishedShownText;
        platform::publishFrameCounter(info.info.x11.display, info.info.x11.window, frames, keyEventsTaken(),
                                      pointerEventsTaken(), changed ? &frameStatusLine : nullptr,
                                      shownChanged ? &shown : nullptr);
        // The published copies are updated only after the call, which receives pointers to the new
        // texts; moving `shown` away earlier would leave it a pointer to an emptied string. A null
        // pointer stands for a text that did not change.
        if (changed) publishedStatusLine = frameStatusLine;
        if (shownChanged) publishedShownText = std::move(shown);
    }
}

}  // namespace qn::ui
