#include "foundation/text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/unicode.h"

namespace qn {
namespace {

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text maps letter by letter without the round trip through UTF-16: the Unicode case
// maps of ASCII letters are the ASCII ones, and ASCII holds nothing else that has a case.
// Texts too long to convert keep the slow path, which gives an empty text for them.
std::string mapCase(const std::string& text, void (*mapUnits)(std::u16string&), char from, char to) {
    if (text.size() <= static_cast<size_t>(INT32_MAX) && isAscii(text)) {
        std::string mapped = text;
        for (char& c : mapped) {
            if (c >= from && c <= to) c = static_cast<char>(c ^ 0x20);
        }
        return mapped;
    }
    std::u16string wide = utf8ToWide(text);
    if (!wide.empty()) mapUnits(wide);
    return wideToUtf8(wide);
}

}  // namespace

bool isControlOrSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool isBlankText(const std::string& text) { return std::all_of(text.begin(), text.end(), isControlOrSpace); }

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isUnicodeSpace(char32_t c) {
    if (c < 0x80) return isAsciiSpace(static_cast<char>(c));
    return (platform::charClasses(c) & platform::kCharSpace) != 0;
}

std::u16string utf8ToWide(const std::string& text) { return platform::utf8ToUtf16(text); }

std::string wideToUtf8(const std::u16string& text) { return platform::utf16ToUtf8(text); }

void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::string trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isControlOrSpace(text[begin])) ++begin;
    while (end > begin && isControlOrSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string toLower(const std::string& text) { return mapCase(text, platform::lowerUnits, 'A', 'Z'); }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string toUpper(const std::string& text) { return mapCase(text, platform::upperUnits, 'a', 'z'); }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            return false;
        }
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    // Compared in place while both texts are ASCII (ids, most names): the store compares every
    // emulator's id this way on each lookup, and most pairs differ in their first letters. Two
    // ASCII letters that differ after folding differ after any case mapping, and an ASCII text
    // never equals a longer one; at the first byte that is not ASCII the general rule decides.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80 || y >= 0x80) return toLower(a) == toLower(b);
        if (x == y) continue;
        const unsigned char lowerX = x >= 'A' && x <= 'Z' ? static_cast<unsigned char>(x ^ 0x20) : x;
        const unsigned char lowerY = y >= 'A' && y <= 'Z' ? static_cast<unsigned char>(y ^ 0x20) : y;
        if (lowerX != lowerY) return false;
    }
    if (a.size() == b.size()) return true;
    const std::string& longer = a.size() > b.size() ? a : b;
    // An ASCII text has as many UTF-16 units as bytes; the longer one has more, whatever it holds
    // (only bytes that convert to nothing, which valid UTF-8 has none of, could even it out).
    if (isAscii(longer)) return false;
    return toLower(a) == toLower(b);
}

bool containsIgnoreCase(const std::string& haystack, const std::string& needle) {
    if (needle.empty()) return true;
    return toLower(haystack).find(toLower(needle)) != std::string::npos;
}

std::string replaceAll(std::string text, const std::string& search, const std::string& replacement) {
    if (search.empty()) return text;
    size_t match = text.find(search);
    if (match == std::string::npos) return text;
    // Built anew rather than replaced in place, which moves the whole tail at every match.
    std::string result;
    result.reserve(text.size());
    size_t offset = 0;
    do {
        result.append(text, offset, match - offset);
        result += replacement;
        offset = match + search.size();
    } while ((match = text.find(search, offset)) != std::string::npos);
    result.append(text, offset, std::string::npos);
    return result;
}

std::string replaceAllIgnoreCase(const std::string& text, const std::string& search,
                                 const std::string& replacement) {
    if (search.empty()) return text;
    const std::string lowerText = toLower(text);
    const std::string lowerSearch = toLower(search);
    // Offsets into the lowered text only address the original when both have the same length.
    if (lowerText.size() != text.size()) return replaceAll(text, search, replacement);
    if (lowerSearch.empty()) return text;
    std::string result;
    size_t offset = 0;
    size_t match;
    while ((match = lowerText.find(lowerSearch, offset)) != std::string::npos) {
        result.append(text, offset, match - offset);
        result += replacement;
        // Skip the matched stretch of the lowered text: that is what was found, even when
        // lowering changed the search string's own length.
        offset = match + lowerSearch.size();
    }
    if (offset < text.size()) result.append(text, offset, std::string::npos);
    return result;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string result;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += separator;
        result += parts[i];
    }
    return result;
}

std::vector<std::string> split(const std::string& text, char delimiter, bool keepEmpty) {
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        if (c == delimiter) {
            if (keepEmpty || !current.empty()) pieces.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (keepEmpty || !current.empty()) pieces.push_back(current);
    return pieces;
}

std::vector<std::string> splitWhitespace(const std::string& text) {
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isControlOrSpace(text[i])) ++i;
        const size_t begin = i;
        while (i < text.size() && !isControlOrSpace(text[i])) ++i;
        if (i > begin) pieces.push_back(text.substr(begin, i - begin));
    }
    return pieces;
}

std::string foldForSearch(const std::string& text) {
    std::u16string wide = utf8ToWide(text);
    if (wide.empty()) return {};
    if (std::optional<std::u16string> decomposed = platform::decomposeCanonical(wide);
        decomposed && !decomposed->empty()) {
        wide = std::move(*decomposed);
    }
    std::u16string kept;
    kept.reserve(wide.size());
    for (char16_t unit : wide) {
        if (unit < 0x0300 || unit > 0x036F) kept += unit;
    }
    if (!kept.empty()) platform::lowerUnits(kept);
    return wideToUtf8(kept);
}

bool isAllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::optional<int32_t> parseInt(const std::string& text) {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    // strtoll stops at an inner NUL too; the end check below then rejects the text.
    char* end = nullptr;
    const long long value = std::strtoll(trimmed.c_str(), &end, 10);
    if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int naturalCompare(const std::string& a, const std::string& b) {
    // Most names are ASCII, which the platform orders without converting them.
    if (isAscii(a) && isAscii(b)) {
        if (std::optional<int> order = platform::compareNaturalAscii(a, b)) return *order;
    }
    if (std::optional<int> order = platform::compareNatural(utf8ToWide(a), utf8ToWide(b))) {
        return *order;
    }
    const std::string lowerA = toLower(a);
    const std::string lowerB = toLower(b);
    const size_t common = std::min(lowerA.size(), lowerB.size());
    for (size_t i = 0; i < common; ++i) {
        const int difference =
            static_cast<unsigned char>(lowerA[i]) - static_cast<unsigned char>(lowerB[i]);
        if (difference != 0) return difference;
    }
    if (lowerA.size() == lowerB.size()) return 0;
    return lowerA.size() < lowerB.size() ? -1 : 1;
}

}  // namespace qn
