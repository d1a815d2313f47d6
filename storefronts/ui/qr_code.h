#pragma once
// QR codes drawn into the current ImGui window, for the Steam Mobile app to scan: dark modules on
// white with a quiet zone of four modules on each side. UI thread.
#include <optional>
#include <string>
#include <vector>

namespace qn {

struct QrModules {
    int size = 0;            // modules per side
    std::vector<bool> dark;  // row by row

    bool at(int x, int y) const { return dark[static_cast<size_t>(y * size + x)]; }
};

// The text as a QR code at error-correction level Medium (the encoder picks the mode, the
// smallest version and the mask, and raises the level when that needs no larger version); none
// when the text fits no QR code.
std::optional<QrModules> qrModules(const std::string& text);

// Draws the code `side` pixels square at the cursor and reserves that square; a text that fits no
// QR code draws the grey "Could not draw the QR code." instead.
void drawQrCode(const std::string& text, float side);

}  // namespace qn
