#pragma once
// Unicode services of the operating system: UTF-8/UTF-16 conversion, per-unit case mapping,
// canonical decomposition and the locale's natural string order.
#include <optional>
#include <string>

namespace qn::platform {

// Invalid sequences (and unpaired surrogates) become U+FFFD. Empty when the conversion fails.
std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);

// Maps every UTF-16 unit on its own, in place: the length in units never changes.
void lowerUnits(std::u16string& text);
void upperUnits(std::u16string& text);

// Canonical decomposition (NFD); no value when the service fails.
std::optional<std::u16string> decomposeCanonical(const std::u16string& text);

// Compares in the user's locale with case ignored and digit runs taken as numbers (accents
// count). -1, 0 or 1; no value when the comparison service is unavailable.
std::optional<int> compareNatural(const std::u16string& a, const std::u16string& b);
// The sort key of that comparison: two keys compare byte by byte (unsigned) as compareNatural
// compares their texts. No value when the comparison service is unavailable.
std::optional<std::string> naturalSortKey(const std::u16string& text);

// The system's classification of one Unicode code point, as a set of CharClass bits.
// Code points outside the Basic Multilingual Plane have no class.
enum CharClass : unsigned {
    kCharSpace = 1u << 0,  // white space
    kCharAlpha = 1u << 1,
    kCharDigit = 1u << 2,
    kCharUpper = 1u << 3,
    kCharLower = 1u << 4,
    kCharPunct = 1u << 5,
    kCharCntrl = 1u << 6,
    kCharGraph = 1u << 7,
    kCharPrint = 1u << 8,
    kCharBlank = 1u << 9,
};
unsigned charClasses(char32_t point);

}  // namespace qn::platform
