#include "app/ui/fonts.h"

#include <imgui.h>

#include <initializer_list>
#include <string>

#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"

namespace qn {
namespace {

// Latin with its extensions, Greek, Cyrillic, punctuation, currency signs, letterlike symbols,
// arrows, geometric shapes, miscellaneous symbols and dingbats.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F, 0x20A0, 0x20CF,
    0x2100, 0x214F, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0,
};

// The desktop's sans-serif faces from the distribution's font packages, best first.
const char* const kRegularFaces[] = {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                                     "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
const char* const kBoldFaces[] = {"/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
                                  "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
// Merged under the body font for the symbol ranges it lacks (glyphs already present are kept).
const char* const kSymbolFaces[] = {"/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
                                    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};

// Adds the first installed face of the list; null (atlas untouched) when none is installed.
// ImGui aborts on a missing file, so existence is checked first.
template <size_t N>
ImFont* addFontFile(const char* const (&faces)[N], float size, float scale, const ImFontConfig& config) {
    for (const char* face : faces) {
        if (!fileExists(face)) continue;
        return ImGui::GetIO().Fonts->AddFontFromFileTTF(face, size * scale, &config, kGlyphRanges);
    }
    return nullptr;
}

ImFontConfig oversampledConfig() {
    ImFontConfig config;
    config.OversampleH = 2;
    return config;
}

// Merges the symbol faces under the font just added, for the symbol ranges it lacks.
void mergeSymbols(float size, float scale) {
    ImFontConfig merge;
    merge.MergeMode = true;
    for (const char* face : kSymbolFaces) {
        if (fileExists(face)) ImGui::GetIO().Fonts->AddFontFromFileTTF(face, size * scale, &merge, kGlyphRanges);
    }
}

// A face of the list with the symbols merged under it; null when no face is installed.
template <size_t N>
ImFont* addFontWithSymbols(const char* const (&faces)[N], float size, float scale) {
    ImFont* font = addFontFile(faces, size, scale, oversampledConfig());
    if (font != nullptr) mergeSymbols(size, scale);
    return font;
}

}  // namespace

namespace ui {

ImFont* addTextFont(bool bold, float size, float scale) {
    return bold ? addFontWithSymbols(kBoldFaces, size, scale) : addFontWithSymbols(kRegularFaces, size, scale);
}

ImFont* addBodyFont(float scale) {
    ImFont* body = addFontWithSymbols(kRegularFaces, 17.0f, scale);
    return body != nullptr ? body : ImGui::GetIO().Fonts->AddFontDefault();
}

}  // namespace ui

void loadFonts(float scale) QN_REQUIRES(uiThread) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFont* body = ui::addBodyFont(scale);
    ImFont* heading = addFontWithSymbols(kBoldFaces, 24.0f, scale);
    ImFont* small = addFontWithSymbols(kRegularFaces, 14.0f, scale);
    ui::WindowState& state = ui::windowState();
    state.headingFont = heading != nullptr ? heading : body;
    state.smallFont = small != nullptr ? small : body;
    io.FontDefault = body;
}

}  // namespace qn
