/*
 * Computes the window icon pixel by pixel, with no image file. Each pixel centre is tested against
 * the tile, then against the ring and its tail. All lengths are fractions of the size, so the
 * shape scales with it.
 */
#include "app/ui/app_icon.h"

#include <algorithm>
#include <cmath>

namespace qn::ui {
namespace {

uint32_t rgba(int r, int g, int b, int a) {
    uint8_t bytes[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                        static_cast<uint8_t>(a)};
    uint32_t value;
    // Copying bytes instead of shifting them into place keeps R first in memory whatever the
    // machine's byte order.
    std::copy(bytes, bytes + 4, reinterpret_cast<uint8_t*>(&value));
    return value;
}

}  // namespace

std::vector<uint32_t> appIconPixels(int size) {
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, 0);
    const float s = static_cast<float>(size);
    const float corner = s * 0.22f;
    const float cx = s * 0.47f, cy = s * 0.47f;
    const float outer = s * 0.30f, inner = s * 0.18f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // Rounded tile: distance to the inner rectangle of the corners.
            float dx = std::max({corner - px, 0.0f, px - (s - corner)});
            float dy = std::max({corner - py, 0.0f, py - (s - corner)});
            // dx and dy are both zero away from the corners, so only the corners are cut; skipped
            // pixels keep their initial 0, fully transparent.
            if (dx * dx + dy * dy > corner * corner) continue;
            const float r = std::hypot(px - cx, py - cy);
            const bool ring = r <= outer && r >= inner;
            // The tail of the Q: a short stroke towards the lower right.
            const float tx = px - (cx + s * 0.17f), ty = py - (cy + s * 0.17f);
            // At size 64 the stroke starts just inside the ring's hole and ends beyond its outer
            // edge.
            const bool tail = std::fabs(tx - ty) < s * 0.09f && tx + ty > -s * 0.10f && tx + ty < s * 0.34f;
            pixels[static_cast<size_t>(y) * size + x] = (ring || tail) ? rgba(24, 18, 12, 255) : rgba(242, 153, 51, 255);
        }
    }
    return pixels;
}

}  // namespace qn::ui
