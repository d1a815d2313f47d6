#include "app/ui/shown_text.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "foundation/text.h"

namespace qn::ui {
namespace {

struct GlyphOf {
    const ImFontGlyph* glyph = nullptr;
    float fontSize = 0.0f;
};

uint64_t uvKey(const ImVec2& uv) {
    uint32_t u = 0, v = 0;
    std::memcpy(&u, &uv.x, sizeof u);
    std::memcpy(&v, &uv.y, sizeof v);
    return (static_cast<uint64_t>(u) << 32) | v;
}

// Every visible glyph of every font by the top left corner of its place in the atlas, and by its
// top edge alone for glyphs a clip rectangle cut at the left or right.
struct GlyphIndex {
    std::unordered_map<uint64_t, GlyphOf> byCorner;
    std::unordered_multimap<float, GlyphOf> byTop;
};

GlyphIndex glyphIndex(const ImFontAtlas& fonts) {
    GlyphIndex index;
    for (const ImFont* font : fonts.Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            if (!glyph.Visible || glyph.X1 <= glyph.X0 || glyph.Y1 <= glyph.Y0) continue;
            index.byCorner.emplace(uvKey(ImVec2(glyph.U0, glyph.V0)), GlyphOf{&glyph, font->FontSize});
            index.byTop.emplace(glyph.V0, GlyphOf{&glyph, font->FontSize});
        }
    }
    return index;
}

// A glyph drawn whole or cut at a side, with the place its pen stood at and its scale; none when
// the four corners at v are not one glyph.
struct DrawnGlyph {
    GlyphOf of;
    float origin = 0.0f, top = 0.0f, scale = 0.0f;
};

std::optional<DrawnGlyph> glyphAt(const GlyphIndex& index, const ImDrawVert* v) {
    // A glyph is four corners in a row: top left, top right, bottom right, bottom left.
    if (v[1].pos.y != v[0].pos.y || v[1].uv.y != v[0].uv.y || v[3].uv.x != v[0].uv.x) return std::nullopt;
    const auto whole = index.byCorner.find(uvKey(v[0].uv));
    if (whole != index.byCorner.end() && v[2].uv.x == whole->second.glyph->U1 && v[2].uv.y == whole->second.glyph->V1) {
        const ImFontGlyph& g = *whole->second.glyph;
        const float scale = (v[1].pos.x - v[0].pos.x) / (g.X1 - g.X0);
        return DrawnGlyph{whole->second, v[0].pos.x - g.X0 * scale, v[0].pos.y - g.Y0 * scale, scale};
    }
    const auto [from, to] = index.byTop.equal_range(v[0].uv.y);
    for (auto it = from; it != to; ++it) {
        const ImFontGlyph& g = *it->second.glyph;
        if (v[2].uv.y != g.V1 || v[0].uv.x < g.U0 || v[2].uv.x > g.U1 || v[0].uv.x >= v[2].uv.x) continue;
        const float scale = (v[2].pos.y - v[0].pos.y) / (g.Y1 - g.Y0);
        const float cut = (v[0].uv.x - g.U0) / (g.U1 - g.U0) * (g.X1 - g.X0);
        return DrawnGlyph{it->second, v[0].pos.x - (g.X0 + cut) * scale, v[0].pos.y - g.Y0 * scale, scale};
    }
    return std::nullopt;
}

// The clip rectangle each vertex of a draw list is drawn under: a command's vertices follow the
// last command's. A glyph outside its rectangle (a line of a wrapped text scrolled out of a
// child window) is not shown.
struct ClipRanges {
    std::vector<std::pair<unsigned, ImVec4>> ends;  // the vertex after the last of a command's
    size_t at = 0;
    explicit ClipRanges(const ImDrawList& list) {
        unsigned end = 0;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback != nullptr) continue;
            for (unsigned e = 0; e < cmd.ElemCount; ++e) {
                end = std::max(end, cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + e)] + 1);
            }
            ends.emplace_back(end, cmd.ClipRect);
        }
    }
    bool shows(unsigned vertex, const ImVec2& point) {
        while (at < ends.size() && ends[at].first <= vertex) ++at;
        if (at == ends.size()) return false;
        const ImVec4& clip = ends[at].second;
        return point.x >= clip.x && point.x <= clip.z && point.y >= clip.y && point.y <= clip.w;
    }
};

}  // namespace

std::vector<ShownLine> shownLines(const ImDrawData& drawData, const ImFontAtlas& fonts) {
    const GlyphIndex index = glyphIndex(fonts);
    std::vector<ShownLine> lines;
    float next = 0.0f;  // where the next glyph of the last line would stand
    for (int l = 0; l < drawData.CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = drawData.CmdLists[l]->VtxBuffer;
        ClipRanges clips(*drawData.CmdLists[l]);
        for (int i = 0; i + 3 < v.Size;) {
            const std::optional<DrawnGlyph> drawn = glyphAt(index, &v[i]);
            if (!drawn) {
                ++i;
                continue;
            }
            const ImVec2 middle((v[i].pos.x + v[i + 2].pos.x) / 2.0f, (v[i].pos.y + v[i + 2].pos.y) / 2.0f);
            if (!clips.shows(static_cast<unsigned>(i), middle)) {
                i += 4;
                continue;
            }
            const ImFontGlyph& glyph = *drawn->of.glyph;
            const float scale = drawn->scale;
            const float size = drawn->of.fontSize * scale;
            const float origin = drawn->origin;
            const float top = drawn->top;
            ShownLine* line = lines.empty() ? nullptr : &lines.back();
            // A gap wider than a few spaces parts two things drawn side by side (a label and its
            // button, two buttons): each is a line of its own.
            if (line == nullptr || std::fabs(top - line->top) > size * 0.5f || origin < next - size * 0.5f ||
                origin > next + size * 0.8f) {
                lines.push_back({"", origin, top, origin, top + size});
                line = &lines.back();
            } else if (origin > next + 1.0f) {
                line->text += ' ';
            }
            appendUtf8(line->text, static_cast<char32_t>(glyph.Codepoint));
            next = origin + glyph.AdvanceX * scale;
            line->right = next;
            i += 4;
        }
    }
    return lines;
}

std::string formatShownLines(const std::vector<ShownLine>& lines) {
    std::string text;
    for (const ShownLine& line : lines) {
        text += std::to_string(std::lround(line.left)) + ' ' + std::to_string(std::lround(line.top)) + ' ' +
                std::to_string(std::lround(line.right)) + ' ' + std::to_string(std::lround(line.bottom)) + ' ' +
                line.text + '\n';
    }
    return text;
}

}  // namespace qn::ui
