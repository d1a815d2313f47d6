#pragma once
// A window on the test X server with Dear ImGui drawing on it, for tests that draw screens and the
// UI kit's windows the way the program does and keep pictures of what they drew. It needs the UI
// kit only, not the program around it.
#include <cstddef>
#include <functional>
#include <string>

#include "app/ui/tab_pages.h"

struct SDL_Window;

namespace qn::test {

// Opens a window of the size with an OpenGL 3.3 context, and ImGui on it with the theme, the fonts
// and the backends at scale 1. False, with the reason, when there is no X server with OpenGL 3.3.
bool openTestWindow(std::string& why, int width = 1320, int height = 840);
// Undoes openTestWindow.
void closeTestWindow();
SDL_Window* testWindow();

// The start of a frame as the frame loop makes it: the window's events, the UI thread's tasks, the
// decoded images' uploads and the backends' new frame; the mouse is kept out of the window (the X
// server's pointer is nobody's hand). The caller may set inputs, then calls ImGui::NewFrame.
void beginTestFrame();
// The end of a frame: renders and presents it, after writing it as a PNG to picture when one is
// given. False when the picture could not be written, which fails the test saying which folder and
// why.
bool endTestFrame(const std::string& picture = "");

// The page as the main window shows it, in a window of one tab, followed by the UI kit's own
// overlays (messages, the on-screen keyboard).
void drawTestPage(const ui::TabPage& page);

// Where pictures of a test run are kept: the build folder's "artifacts" folder.
std::string artifactPath(const std::string& name);
// Draws the page as the window shows it until its layout has settled and keeps the last frame as the
// PNG `name` among the artifacts; its path, or "" when it could not be written.
std::string keepPagePicture(const ui::TabPage& page, const std::string& name);

// Pixels of the PNG for which match(rgba) holds, and the picture's total (0 and 0 when it cannot be
// read).
struct PixelCount {
    size_t matching = 0;
    size_t total = 0;
};
PixelCount countPixels(const std::string& png, const std::function<bool(const unsigned char* rgba)>& match);
// The same within the rectangle from (left, top) up to (right, bottom), cut to the picture: the
// total is the pixels of the rectangle within it.
PixelCount countPixels(const std::string& png, int left, int top, int right, int bottom,
                       const std::function<bool(const unsigned char* rgba)>& match);

}  // namespace qn::test
