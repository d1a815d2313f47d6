#pragma once
// For the end-to-end tests, which cannot read text from the pixels: the text a frame shows, read
// back from its draw data (each glyph's place in the font atlas names its character), with where
// it stands. A run of text drawn on one line is one line of the result, in the order drawn; a gap
// between two glyphs reads as one space, and one wider than a few spaces (between two buttons)
// starts another line. A glyph cut at its left or right by a clip rectangle counts;
// one cut at its top or bottom does not, nor one drawn outside its clip rectangle.
#include <string>
#include <vector>

struct ImDrawData;
struct ImFontAtlas;

namespace qn::ui {

struct ShownLine {
    std::string text;
    // The box of its glyphs' advance and line height, in the window's pixels.
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

std::vector<ShownLine> shownLines(const ImDrawData& drawData, const ImFontAtlas& fonts);

// A line of text for each: "left top right bottom text", the numbers whole pixels.
std::string formatShownLines(const std::vector<ShownLine>& lines);

}  // namespace qn::ui
