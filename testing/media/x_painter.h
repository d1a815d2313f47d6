#pragma once
// A test's own X client that puts known pixels on the screen: one borderless window, placed
// exactly (override-redirect, so no window manager moves it), filled with colours or a picture.
// Drawing goes to a hidden copy of the window; present() shows it in one step, as a game shows
// its next frame, so the screen never holds half a picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn::test {

class XPainter {
public:
    // Opens a window at x, y of width w and height h on DISPLAY; valid() is false when the X server
    // cannot be reached.
    XPainter(int x, int y, int w, int h);
    ~XPainter();
    XPainter(const XPainter&) = delete;
    XPainter& operator=(const XPainter&) = delete;

    bool valid() const;
    struct Rectangle {
        int x, y, width, height;
    };
    // Fills the whole window with one colour.
    void fill(uint8_t red, uint8_t green, uint8_t blue);
    // Fills rectangles of the window with one colour.
    void fillRectangles(const std::vector<Rectangle>& rectangles, uint8_t red, uint8_t green, uint8_t blue);
    // Draws a picture of the window's size: 4 bytes a pixel (blue, green, red, unused), rows
    // `stride` bytes apart.
    void draw(const uint8_t* pixels, int stride);
    // Shows what was drawn since the last time.
    void present();
    // Waits until the server has drawn everything sent so far.
    void sync();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace qn::test
