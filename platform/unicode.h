#pragma once
// Unicode services of the operating system: UTF-8/UTF-16 conversion, per-unit case mapping,
// canonical decomposition and the locale's natural string order.
#include <optional>
#include <string>
#include <string_view>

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
// The same comparison for two texts made only of ASCII characters (bytes below 0x80), without
// converting them and, where the locale leaves ASCII untailored, without the collation engine.
// No value when the locale's order of such texts needs the engine (Czech "ch", Danish "aa"...)
// or the service is unavailable: then compareNatural gives the answer.
std::optional<int> compareNaturalAscii(std::string_view a, std::string_view b);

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
