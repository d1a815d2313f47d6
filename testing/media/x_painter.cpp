/*
 * Draws into an off-screen pixmap on the X server and copies it to a window on demand. The
 * constructor connects, creates the window, pixmap and graphics context, and waits until the
 * server has handled them. fill(), fillRectangles() and draw() change only the pixmap, present()
 * copies it, and sync() waits for the server. All of them share one State and do nothing once the
 * connection has failed.
 */
#include "testing/media/x_painter.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qn::test {

struct XPainter::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    xcb_pixmap_t back = 0;  // drawn into, then shown at once like a game's next frame
    xcb_gcontext_t gc = 0;
    uint8_t depth = 0;
    int width = 0;
    int height = 0;
};

XPainter::XPainter(int x, int y, int w, int h) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.connection = xcb_connect(nullptr, nullptr);
    // The window id stays 0, so valid() is false; the failed connection still has to be released,
    // which the destructor does.
    if (xcb_connection_has_error(s.connection)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s.connection)).data;
    s.depth = screen->root_depth;
    s.width = w;
    s.height = h;
    s.window = xcb_generate_id(s.connection);
    // The values must follow the bit order of the mask below: background pixel first, then
    // override-redirect.
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(s.connection, XCB_COPY_FROM_PARENT, s.window, screen->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    s.back = xcb_generate_id(s.connection);
    // A new pixmap's contents are undefined, so fill or draw the whole of it before the first
    // present(). It has the root's depth, as the window does, which the copy between them
    // requires.
    xcb_create_pixmap(s.connection, s.depth, s.back, s.window, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    s.gc = xcb_generate_id(s.connection);
    xcb_create_gc(s.connection, s.gc, s.window, 0, nullptr);
    xcb_map_window(s.connection, s.window);
    sync();
}

XPainter::~XPainter() {
    if (state_->connection != nullptr) xcb_disconnect(state_->connection);
}

bool XPainter::valid() const {
    // Tells of a lost connection, not of a single request the server refused.
    return state_->connection != nullptr && xcb_connection_has_error(state_->connection) == 0 && state_->window != 0;
}

void XPainter::fill(uint8_t red, uint8_t green, uint8_t blue) {
    fillRectangles({{0, 0, state_->width, state_->height}}, red, green, blue);
}

void XPainter::fillRectangles(const std::vector<Rectangle>& rectangles, uint8_t red, uint8_t green, uint8_t blue) {
    State& s = *state_;
    if (!valid() || rectangles.empty()) return;
    // Packs 255, 128, 0 as 0xFF8000, which suits a visual with red in the high byte and blue in
    // the low one.
    const uint32_t colour = static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue;
    xcb_change_gc(s.connection, s.gc, XCB_GC_FOREGROUND, &colour);
    std::vector<xcb_rectangle_t> boxes;
    for (const Rectangle& r : rectangles) {
        // The protocol carries 16-bit values, so larger coordinates or sizes would be cut.
        boxes.push_back({static_cast<int16_t>(r.x), static_cast<int16_t>(r.y), static_cast<uint16_t>(r.width),
                         static_cast<uint16_t>(r.height)});
    }
    xcb_poly_fill_rectangle(s.connection, s.back, s.gc, static_cast<uint32_t>(boxes.size()), boxes.data());
}

// `pixels` must hold `height` rows, each with at least width * 4 readable bytes.
void XPainter::draw(const uint8_t* pixels, int stride) {
    State& s = *state_;
    if (!valid()) return;
    // Bands of rows small enough for one request of any server.
    const uint32_t maxBytes = std::max<uint32_t>(xcb_get_maximum_request_length(s.connection) * 4, 262144) - 64;
    const int rowsPerBand = std::max(1, static_cast<int>(maxBytes / (static_cast<uint32_t>(s.width) * 4)));
    std::vector<uint8_t> band;
    for (int top = 0; top < s.height; top += rowsPerBand) {
        const int rows = std::min(rowsPerBand, s.height - top);
        band.resize(static_cast<size_t>(s.width) * 4 * static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            // Copying row by row drops the padding when `stride` exceeds width * 4, as the request
            // expects packed rows.
            std::copy_n(pixels + static_cast<size_t>(top + r) * static_cast<size_t>(stride),
                        static_cast<size_t>(s.width) * 4, band.data() + static_cast<size_t>(r) * s.width * 4);
        }
        // xcb has taken the bytes when this returns, so the next turn can reuse `band`.
        xcb_put_image(s.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, s.back, s.gc, static_cast<uint16_t>(s.width),
                      static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top), 0, s.depth,
                      static_cast<uint32_t>(band.size()), band.data());
    }
}

void XPainter::present() {
    State& s = *state_;
    if (!valid()) return;
    xcb_copy_area(s.connection, s.back, s.window, s.gc, 0, 0, 0, 0, static_cast<uint16_t>(s.width),
                  static_cast<uint16_t>(s.height));
    // Sends the queued requests without waiting for them to be carried out; a test that grabs the
    // screen next calls sync() first.
    xcb_flush(s.connection);
}

void XPainter::sync() {
    State& s = *state_;
    // Checks the connection alone, and sends no copy: without present() the drawing stays hidden.
    if (s.connection == nullptr || xcb_connection_has_error(s.connection)) return;
    // A round trip: every request before it has been carried out when the answer comes.
    std::free(xcb_get_input_focus_reply(s.connection, xcb_get_input_focus(s.connection), nullptr));
}

}  // namespace qn::test
