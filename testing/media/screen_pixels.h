#pragma once
// For tests that look at the screen of an X server of their own: a grabbed copy of its pixels, the
// areas of one colour on it (a button, a cover, a focus ring), and a PNG of it for a person to look
// at. Header-only; the grab itself is the caller's (platform::ScreenCapture).
#include <stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qn::test {

struct Rgb {
    int r, g, b;
};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    int centreX() const { return (left + right) / 2; }
    int centreY() const { return (top + bottom) / 2; }
};

// A copy of the screen as grabbed: 4 bytes a pixel, blue, green, red.
struct ScreenPixels {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, stride = 0;

    bool near(int x, int y, Rgb colour, int tolerance) const {
        const uint8_t* p = pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
        return std::abs(p[2] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
               std::abs(p[0] - colour.b) <= tolerance;
    }

    // The bounding boxes of the connected areas of the colour.
    std::vector<Box> areas(Rgb colour, int tolerance) const {
        std::vector<int> seen(static_cast<size_t>(width) * height, 0);
        std::vector<Box> boxes;
        std::vector<std::pair<int, int>> stack;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (seen[static_cast<size_t>(y) * width + x] || !near(x, y, colour, tolerance)) continue;
                Box box{x, y, x, y};
                stack.push_back({x, y});
                seen[static_cast<size_t>(y) * width + x] = 1;
                while (!stack.empty()) {
                    const auto [px, py] = stack.back();
                    stack.pop_back();
                    box = {std::min(box.left, px), std::min(box.top, py), std::max(box.right, px),
                           std::max(box.bottom, py)};
                    const std::pair<int, int> next[] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
                    for (const auto& [nx, ny] : next) {
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                        int& mark = seen[static_cast<size_t>(ny) * width + nx];
                        if (mark || !near(nx, ny, colour, tolerance)) continue;
                        mark = 1;
                        stack.push_back({nx, ny});
                    }
                }
                boxes.push_back(box);
            }
        }
        return boxes;
    }

    // The first area of the colour whose size lies within the bounds.
    std::optional<Box> find(Rgb colour, int tolerance, int minWidth, int maxWidth, int minHeight, int maxHeight) const {
        for (const Box& box : areas(colour, tolerance)) {
            if (box.width() >= minWidth && box.width() <= maxWidth && box.height() >= minHeight &&
                box.height() <= maxHeight) {
                return box;
            }
        }
        return std::nullopt;
    }

    bool savePng(const std::string& path) const {
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
                uint8_t* q = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = 255;
            }
        }
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        // Kept for a person to look at after the run, written after many steps of the tests that
        // look at the screen: the quickest compression (a 4K screen in a sixth of the time of the
        // default) over the smallest file.
        stbi_write_png_compression_level = 1;
        stbi_write_force_png_filter = 0;
        return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
    }
};

// A grabbed image (width, height, stride and pixels, as platform::ScreenImage has them) as pixels
// the test keeps.
template <typename Image>
ScreenPixels screenPixelsOf(const Image& image) {
    ScreenPixels screen;
    screen.width = image.width;
    screen.height = image.height;
    screen.stride = image.stride;
    screen.pixels.assign(image.pixels, image.pixels + static_cast<size_t>(image.stride) * image.height);
    return screen;
}

}  // namespace qn::test
