/*
 * Works out pixel rectangles from a scale and sizes, with plain arithmetic and no state kept
 * between calls. The scale comes first; the window's layout then gives the header height from
 * which the request list and the picture start, and requestRow places a row inside the list's
 * result. Rectangles are chained, many taking an edge from a neighbour, so a changed length moves
 * what follows it.
 */
#include "streaming/guest/window_layout.h"

#include <algorithm>
#include <cmath>

namespace qn::guest {

double windowScaleFor(double displayScale, int usableWidth, int usableHeight) {
    if (usableWidth <= 0 || usableHeight <= 0) return displayScale;
    // The tighter side decides: on 1920 x 1080 the width allows 1728 / 1030, about 1.68, and the
    // height 972 / 540 = 1.8, so a display scale of 2 becomes 1.68.
    const double fits = std::min(usableWidth * 0.9 / kMinimumWidth, usableHeight * 0.9 / kMinimumHeight);
    return std::min(displayScale, fits);
}

int scaled(double x, double scale) { return static_cast<int>(std::lround(x * scale)); }

GuestLayout layoutGuestWindow(double scale, int width, int lineHeight) {
    // Lengths are rounded one by one and then added, which can differ from rounding their sum: at
    // 1.25, r(10) + r(10) is 26 but r(20) is 25.
    auto r = [scale](double x) { return scaled(x, scale); };
    GuestLayout l;
    l.header = r(172);
    l.titleStrip = r(60);
    l.bar.left = r(20);
    l.bar.top = r(60) + r(16);
    l.bar.bottom = l.bar.top + r(64);
    l.bar.right = std::max(width - r(20), l.bar.left + r(200));

    l.field.left = l.bar.left + r(14);
    l.field.top = l.bar.top + (r(64) - r(36)) / 2;
    l.field.right = l.field.left + r(260);
    l.field.bottom = l.field.top + r(36);
    const int controlsTop = l.field.top, controlsHeight = r(36);

    l.addressBox.left = l.field.left + r(12);
    l.addressBox.top = controlsTop + (controlsHeight - lineHeight - r(2)) / 2;
    l.addressBox.right = l.addressBox.left + r(260) - r(24);
    l.addressBox.bottom = l.addressBox.top + lineHeight + r(2);

    const int seatHeight = r(30);
    l.seatBox = {l.field.right + r(10), controlsTop + (controlsHeight - seatHeight) / 2, 0, 0};
    l.seatBox.right = l.seatBox.left + r(200);
    l.seatBox.bottom = l.seatBox.top + seatHeight;

    auto button = [&](int left, int buttonWidth) { return Rect{left, controlsTop, left + buttonWidth, controlsTop + controlsHeight}; };
    // Each left edge repeats the width of the control before it, so a new width has to be entered
    // in both places.
    l.joinButton = button(l.seatBox.left + r(200) + r(16), r(96));
    l.hostButton = button(l.joinButton.left + r(96) + r(10), r(140));
    l.pairButton = button(l.hostButton.left + r(140) + r(10), r(88));
    l.settingsButton = button(l.pairButton.left + r(88) + r(10), r(100));

    l.statusMiddle = l.bar.bottom + (l.header - l.bar.bottom) / 2;
    l.statusDot = {r(26), l.statusMiddle - r(4), r(26) + r(8), l.statusMiddle - r(4) + r(8)};
    l.statusLine = {r(42), l.statusMiddle - r(12), width - r(20), l.statusMiddle + r(12)};
    l.keyHint = {0, 0, width - r(20), r(60)};
    return l;
}

RequestListLayout layoutRequestList(double scale, int width, int height, int header) {
    auto r = [scale](double x) { return scaled(x, scale); };
    RequestListLayout list;
    // As wide as the bar, up to a width that keeps a name near its buttons.
    const int cardWidth = std::min(std::max(width - 2 * r(20), r(200)), r(760));
    const int left = std::max((width - cardWidth) / 2, r(20));
    list.heading = {left, header + r(20), left + cardWidth, header + r(20) + r(28)};
    // The hint takes up to four lines at the bottom.
    list.hint = {r(40), std::max(height - r(96), list.heading.bottom + r(8)), std::max(width - r(40), r(40)),
                 std::max(height - r(8), list.heading.bottom + r(8))};
    // At scale 1, under a 172 pixel header in a window 540 high, this leaves 228 to 436, room for
    // four rows of 48.
    list.rows = {left, list.heading.bottom + r(8), left + cardWidth, list.hint.top - r(8)};
    list.rowHeight = r(48);
    return list;
}

RequestRow requestRow(const RequestListLayout& list, double scale, int index, int scroll) {
    auto r = [scale](double x) { return scaled(x, scale); };
    const int top = list.rows.top + index * list.rowHeight - scroll;
    const int buttonTop = top + (list.rowHeight - r(32)) / 2;
    RequestRow row;
    // Placed from the right edge inwards, so the buttons keep their size and the text gets what is
    // left.
    row.ignore = {list.rows.right - r(12) - r(88), buttonTop, list.rows.right - r(12), buttonTop + r(32)};
    row.pair = {row.ignore.left - r(10) - r(88), buttonTop, row.ignore.left - r(10), buttonTop + r(32)};
    row.text = {list.rows.left + r(16), top, row.pair.left - r(12), top + list.rowHeight};
    return row;
}

Rect fitPicture(int windowWidth, int windowHeight, int header, int pictureWidth, int pictureHeight) {
    // 64 bits, because the products of window and picture sizes below are taken before dividing.
    const int64_t area = windowHeight - header;
    const int64_t w = pictureWidth, h = pictureHeight;
    if (area <= 0 || w <= 0 || h <= 0) return {0, header, 0, header};
    int64_t drawHeight = windowWidth <= 0 ? 0 : windowWidth * h / w;
    int64_t drawWidth = windowWidth, x = 0, y;
    if (area < drawHeight) {
        // 1920 x 1080 in an area of 1280 x 628 would be 720 high at full width, so it becomes 1920
        // * 628 / 1080 = 1116 wide, with 82 pixels to its left.
        drawWidth = w * area / h;
        x = (windowWidth - drawWidth) / 2;
        drawHeight = area;
        y = header;
    } else {
        y = header + (area - drawHeight) / 2;
    }
    return {static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + drawWidth), static_cast<int>(y + drawHeight)};
}

}  // namespace qn::guest
