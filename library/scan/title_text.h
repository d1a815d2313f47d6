#pragma once
// Character classes and small text helpers of the title functions. Titles are classified one UTF-16 unit at a time:
// ASCII directly, every unit from 128 up by the Unicode character database, so the answer
// never depends on the process locale. The two halves of a surrogate pair are neither
// letters, digits nor white space.
#include <cstddef>
#include <string>

namespace qn::titles {

// Letters and digits of any script; everything else separates words.
bool isWordChar(char16_t unit);
// Letters of any script (no digits).
bool isLetter(char16_t unit);
// White space: tab, line feed, vertical tab, form feed, carriage return, blank, and the
// Unicode white-space characters (no-break space, ideographic space, ...).
bool isSpaceUnit(char16_t unit);

inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// Only bytes below 128: such a text is its own UTF-16 units, one per byte.
inline bool isAsciiText(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Length of a UTF-8 text in UTF-16 units.
std::size_t unitCount(const std::string& text);

// Every "'" and "’" (U+2019) dropped, so "Assassin's" and "Assassins" compare alike.
std::string withoutApostrophes(const std::string& text);

}  // namespace qn::titles
