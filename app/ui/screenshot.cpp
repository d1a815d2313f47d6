/*
 * Reads the back buffer through OpenGL, turns it the right way up, encodes it as PNG in memory and
 * writes the file in one go. It needs a current OpenGL context and must run after drawing and
 * before the buffers are swapped.
 */
#include "app/ui/screenshot.h"

#include <GL/gl.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/paths.h"

namespace qn {

std::string screenshotRequestPath() {
    const char* path = std::getenv("QUARN_SCREENSHOT");
    return path != nullptr ? std::string(path) : std::string();
}

bool saveBackBufferPng(int width, int height, const std::string& path) {
    if (width <= 0 || height <= 0 || path.empty()) return false;
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<unsigned char> pixels(stride * static_cast<size_t>(height));
    // Rows are packed without padding, to match the stride used for the buffer and the encoder.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (glGetError() != GL_NO_ERROR) return false;
    // OpenGL's rows run bottom to top.
    std::vector<unsigned char> row(stride);
    // Swaps rows from the outside in; with height 5 it swaps 0 with 4 and 1 with 3, and row 2
    // stays.
    for (int y = 0; y < height / 2; ++y) {
        unsigned char* top = pixels.data() + stride * static_cast<size_t>(y);
        unsigned char* bottom = pixels.data() + stride * static_cast<size_t>(height - 1 - y);
        std::memcpy(row.data(), top, stride);
        std::memcpy(top, bottom, stride);
        std::memcpy(bottom, row.data(), stride);
    }
    // Encoded completely before the disk is touched, so a failed encode leaves an existing file as
    // it was.
    std::string png;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    if (stbi_write_png_to_func(append, &png, width, height, 4, pixels.data(), static_cast<int>(stride)) == 0) {
        return false;
    }
    createDirectories(parentPath(path));
    return writeFileAtomic(path, png);
}

}  // namespace qn
