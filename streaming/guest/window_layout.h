#pragma once
// Where everything of the guest window stands, in pixels, for a display scale and a window size:
// the header with its title strip, the connection bar with its controls and the status line, and
// the picture area below it with the picture fitted into it. Plain functions, so every size can be
// checked without a window.
#include <cstdint>

namespace qn::guest {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// x logical pixels at the scale, rounded to the nearest pixel (halves away from zero).
int scaled(double x, double scale);

// The window's least size, and its size at start before the screen's limit.
inline constexpr int kMinimumWidth = 1030, kMinimumHeight = 540;
inline constexpr int kStartWidth = 1280, kStartHeight = 800;

// The scale the window is drawn at: the display's, lowered where nine tenths of the screen's work
// area (usable width and height; 0 when unknown) cannot hold the window's least size at it, so the
// whole window and its last button fit on the screen (scale 2 on a 1920 x 1080 screen).
double windowScaleFor(double displayScale, int usableWidth, int usableHeight);

struct GuestLayout {
    int header = 0;      // height of everything above the picture
    int titleStrip = 0;  // height of the title strip (its last row is a hairline)
    Rect bar;            // the connection bar's card
    Rect field;          // the address field's rounded box
    Rect addressBox;     // the text inside the field
    Rect seatBox, joinButton, hostButton, pairButton, settingsButton;
    int statusMiddle = 0;  // the vertical middle of the status row under the bar
    Rect statusDot;
    Rect statusLine;
    Rect keyHint;  // right-aligned key hint in the title strip
};

// lineHeight: the height of a line of the body font in pixels.
GuestLayout layoutGuestWindow(double scale, int width, int lineHeight);

// While hosting, the waiting pairing requests are listed in the picture area, which shows no
// picture then: a heading, and one row per request (its name and address, Pair and Ignore) in a
// list that scrolls when they do not all fit.
struct RequestListLayout {
    Rect heading;
    Rect rows;  // the scrolled area
    int rowHeight = 0;
    Rect hint;  // the hosting hint, below the list
};
RequestListLayout layoutRequestList(double scale, int width, int height, int header);
struct RequestRow {
    Rect text, pair, ignore;
};
// Row `index` of the list scrolled down by `scroll` pixels.
RequestRow requestRow(const RequestListLayout& list, double scale, int index, int scroll = 0);

// The picture (w x h) fitted into the area below the header of a window W x H, keeping its
// aspect: as wide as the window with bars above and below, or, when that is too tall, as high as
// the area, centred, with bars left and right.
Rect fitPicture(int windowWidth, int windowHeight, int header, int pictureWidth, int pictureHeight);

}  // namespace qn::guest
