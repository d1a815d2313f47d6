#pragma once
// UTF-8 text functions every subsystem builds its keys, searches and display order on.
// Comparisons are by bytes unless the name ends in IgnoreCase; case mapping, accent folding
// and natural ordering work on Unicode letters, through UTF-16.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

// Invalid sequences become U+FFFD; a failing conversion gives an empty text.
std::u16string utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::u16string& text);
// Appends the UTF-8 form of one Unicode scalar value (not a surrogate, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

// The blank rules, each named for what it takes as blank:
// bytes up to 0x20 (NUL, the control characters and the space), the rule of trim;
bool isControlOrSpace(char c);
// text of nothing but such bytes, the empty text included (what trim leaves empty);
bool isBlankText(const std::string& text);
// the ASCII white space: space, tab, line feed, vertical tab, form feed and carriage return;
bool isAsciiSpace(char c);
// a code point with Unicode's White_Space property, the ASCII white space included.
bool isUnicodeSpace(char32_t c);

// Removes every byte <= 0x20 from both ends (NUL, controls, space); bytes >= 0x7F stay.
std::string trim(const std::string& text);
std::string toLower(const std::string& text);
// 'A'..'Z' to 'a'..'z'; every other byte as it is.
char asciiLower(char c);
std::string toUpper(const std::string& text);
bool startsWith(const std::string& text, const std::string& prefix);
bool endsWith(const std::string& text, const std::string& suffix);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF): file names on Linux are bytes, and only text can be stored or shown.
bool isValidUtf8(std::string_view text);
bool equalsIgnoreCase(const std::string& a, const std::string& b);
bool containsIgnoreCase(const std::string& haystack, const std::string& needle);
std::string replaceAll(std::string text, const std::string& search, const std::string& replacement);
std::string replaceAllIgnoreCase(const std::string& text, const std::string& search,
                                 const std::string& replacement);
std::string join(const std::vector<std::string>& parts, const std::string& separator);
std::vector<std::string> split(const std::string& text, char delimiter, bool keepEmpty);
std::vector<std::string> splitWhitespace(const std::string& text);
// Search key: NFD, combining marks U+0300..U+036F dropped, lower-cased.
std::string foldForSearch(const std::string& text);
bool isAllDigits(const std::string& text);
// Whole trimmed text as a base-10 number, clamped to the 32-bit range.
std::optional<int32_t> parseInt(const std::string& text);
// Display order of names: digit runs as numbers, case ignored, accents count. Only the sign matters.
int naturalCompare(const std::string& a, const std::string& b);

}  // namespace qn
