/*
 * Encodes a text into a grid of dark and light modules with qrcodegen, then paints that grid as
 * filled rectangles on the current ImGui window's draw list.
 */
#include "storefronts/ui/qr_code.h"

#include <imgui.h>
#include <qrcodegen.hpp>

#include "app/ui/widgets.h"

namespace qn {

std::optional<QrModules> qrModules(const std::string& text) {
    try {
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        QrModules modules;
        modules.size = code.getSize();
        modules.dark.reserve(static_cast<size_t>(modules.size * modules.size));
        for (int y = 0; y < modules.size; ++y) {
            for (int x = 0; x < modules.size; ++x) modules.dark.push_back(code.getModule(x, y));
        }
        // The grid is filled y first, then x, which is the order QrModules::at relies on when it
        // reads y * size + x.
        return modules;
    } catch (const qrcodegen::data_too_long&) {
        return std::nullopt;
    }
}

void drawQrCode(const std::string& text, float side) {
    const std::optional<QrModules> modules = qrModules(text);
    if (!modules) {
        ui::textDisabledWrapped("Could not draw the QR code.");
        return;
    }
    const int n = modules->size;
    // The 8 is the quiet zone, four modules on either side. With 21 modules and a side of 290, a
    // cell is 290 / 29 = 10 pixels and the first module starts 40 pixels in.
    const float cell = side / static_cast<float>(n + 8);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(origin, ImVec2(origin.x + side, origin.y + side), IM_COL32(255, 255, 255, 255));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (!modules->at(x, y)) continue;
            const ImVec2 corner(origin.x + static_cast<float>(x + 4) * cell, origin.y + static_cast<float>(y + 4) * cell);
            // The extra half pixel closes the seams between neighbouring modules.
            draw->AddRectFilled(corner, ImVec2(corner.x + cell + 0.5f, corner.y + cell + 0.5f), IM_COL32(0, 0, 0, 255));
        }
    }
    // Draw list calls don't move the cursor, so this empty item claims the square in the layout.
    ImGui::Dummy(ImVec2(side, side));
}

}  // namespace qn
