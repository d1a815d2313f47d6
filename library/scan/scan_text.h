#pragma once
// Text tests of the scanner.
#include <cstddef>
#include <string_view>

#include "foundation/text.h"

namespace qn::scanner {

// The white space of the scanner's patterns (\s of the "C" locale): blank, tab, line feed,
// vertical tab, form feed and carriage return.
inline bool isPatternBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// Whether the lower-case ASCII word stands in the text at the position, ASCII letters compared
// ignoring case (as the patterns that ignore case compare them).
bool hasWordAt(std::string_view text, size_t at, std::string_view lowerWord);

// The text after the path's last "/" without its last extension (a name whose only dot leads
// keeps it): fileStem of a folder entry's name or of a path without a trailing "/", without copies.
inline std::string_view pathStem(std::string_view path) {
    if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const size_t dot = path.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? path : path.substr(0, dot);
}

// File names on Linux are bytes; the library only stores text.
using qn::isValidUtf8;

}  // namespace qn::scanner
