/*
 * Compiles the patterns used on titles and runs them behind a length limit: the search overloads
 * report no match and replaceMatches returns its input when a text is too long. Wide patterns
 * carry a locale whose character classes come from the platform's Unicode data, narrow ones the
 * classic locale. UTF-16 text is turned into code points before a wide search and back afterwards,
 * so a surrogate pair counts as one character. The small predicates mirror the pattern classes for
 * callers that test a character before searching.
 */
#include "library/scan/title_regex.h"


#include <locale>

#include "library/scan/title_text.h"
#include "platform/unicode.h"

namespace qn::titles {
namespace {

// Character classes of wide patterns: ASCII as in the "C" locale, the rest of the Basic
// Multilingual Plane by the Unicode character database, so \s, \d and \w agree with
// isSpaceUnit and isWordChar and never depend on LANG. Code points beyond it get no class,
// as the two halves of their surrogate pairs have none.
class UnicodeCtype : public std::ctype<wchar_t> {
public:
    // A reference count of zero hands the facet's lifetime to the locale that holds it, so it has
    // to be created with new and not deleted by hand.
    UnicodeCtype() : std::ctype<wchar_t>(std::size_t{0}) {}

protected:
    bool do_is(mask m, char_type c) const override {
        if (static_cast<unsigned long>(c) < 128) return std::ctype<wchar_t>::do_is(m, c);
        // The mask may combine several classes; sharing one of them is enough.
        return (m & classesOf(c)) != 0;
    }

    // The range functions are overridden along with the single test because the base versions need
    // not call it and could classify the same character differently.
    const char_type* do_is(const char_type* low, const char_type* high, mask* vec) const override {
        for (; low < high; ++low, ++vec) {
            *vec = static_cast<unsigned long>(*low) < 128 ? asciiClasses(*low) : classesOf(*low);
        }
        return high;
    }

    const char_type* do_scan_is(mask m, const char_type* low, const char_type* high) const override {
        while (low < high && !do_is(m, *low)) ++low;
        return low;
    }

    const char_type* do_scan_not(mask m, const char_type* low,
                                 const char_type* high) const override {
        while (low < high && do_is(m, *low)) ++low;
        return low;
    }

private:
    mask asciiClasses(char_type c) const {
        mask classes{};
        // The base class reveals a full mask only through its range form, hence the range of one
        // character. The qualified call also avoids coming back to the override.
        std::ctype<wchar_t>::do_is(&c, &c + 1, &classes);
        return classes;
    }

    static mask classesOf(char_type c) {
        const unsigned system = platform::charClasses(static_cast<char32_t>(c));
        mask classes{};
        if (system & platform::kCharSpace) classes |= space;
        if (system & platform::kCharAlpha) classes |= alpha;
        if (system & platform::kCharDigit) classes |= digit;
        if (system & platform::kCharUpper) classes |= upper;
        if (system & platform::kCharLower) classes |= lower;
        if (system & platform::kCharPunct) classes |= punct;
        if (system & platform::kCharCntrl) classes |= cntrl;
        if (system & platform::kCharGraph) classes |= graph;
        if (system & platform::kCharPrint) classes |= print;
        if (system & platform::kCharBlank) classes |= blank;
        return classes;
    }
};

const std::locale& wideLocale() {
    // Replaces just the wide ctype facet of the classic locale. The locale takes ownership of the
    // new object.
    static const std::locale locale(std::locale::classic(), new UnicodeCtype);
    return locale;
}

std::regex_constants::syntax_option_type flagsFor(bool ignoreCase) {
    auto flags = std::regex_constants::ECMAScript;
    if (ignoreCase) flags |= std::regex_constants::icase;
    return flags;
}

}  // namespace

Pattern makePattern(const char* ecmascript, bool ignoreCase) {
    Pattern pattern;
    pattern.imbue(std::locale::classic());  // before assign: imbue discards a compiled pattern
    pattern.assign(ecmascript, flagsFor(ignoreCase));
    return pattern;
}

WidePattern makeWidePattern(const wchar_t* ecmascript, bool ignoreCase) {
    WidePattern pattern;
    // The locale has to be in place before assign here as well, since compiling resolves \s, \d
    // and \w through it.
    pattern.imbue(wideLocale());
    pattern.assign(ecmascript, flagsFor(ignoreCase));
    return pattern;
}

bool search(const std::string& text, const Pattern& pattern, std::smatch& match) {
    // For an overlong text the right side is not evaluated and match keeps its old content, so
    // callers must check the result before reading it. The limit counts bytes here and code points
    // in the wide overload.
    return text.size() <= kMaxSearchedLength && std::regex_search(text, match, pattern);
}

bool search(const std::string& text, const Pattern& pattern) {
    return text.size() <= kMaxSearchedLength && std::regex_search(text, pattern);
}

bool search(const std::wstring& text, const WidePattern& pattern, std::wsmatch& match) {
    return text.size() <= kMaxSearchedLength && std::regex_search(text, match, pattern);
}

std::string replaceMatches(const std::string& text, const Pattern& pattern,
                           const std::string& replacement) {
    if (text.size() > kMaxSearchedLength) return text;
    // The replacement is a format string: a dollar sign in it can refer to the match or a group.
    return std::regex_replace(text, pattern, replacement);
}

std::wstring toCodePoints(const std::u16string& text) {
    std::wstring points;
    points.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired half is
            // copied as it is and survives the way back.
            points += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            points += static_cast<wchar_t>(unit);
        }
    }
    return points;
}

std::u16string fromCodePoints(const std::wstring& text) {
    std::u16string units;
    units.reserve(text.size());
    for (wchar_t point : text) {
        const auto value = static_cast<unsigned long>(point);
        if (value >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(value);
        }
    }
    return units;
}

std::u16string eraseAllMatches(const std::u16string& text, const WidePattern& pattern) {
    std::wstring points = toCodePoints(text);
    std::wsmatch match;
    // An empty match would erase nothing and loop forever, so it ends the loop. Each search starts
    // from the beginning, so matches formed by an erasure go too: with the size pattern "(1 (2
    // GB)GB)" becomes "(1GB)" and then nothing.
    while (search(points, pattern, match) && match.length(0) > 0) {
        points.erase(static_cast<std::size_t>(match.position(0)),
                     static_cast<std::size_t>(match.length(0)));
    }
    return fromCodePoints(points);
}

bool containsAsciiNoCase(const std::string& text, const char* lowerNeedle) {
    const std::size_t length = std::char_traits<char>::length(lowerNeedle);
    if (length > text.size()) return false;
    for (std::size_t start = 0; start + length <= text.size(); ++start) {
        std::size_t i = 0;
        while (i < length) {
            char c = text[start + i];
            // Only the text is lowered, so a capital in the needle would never match. Bytes
            // outside A to Z are compared unchanged.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != lowerNeedle[i]) break;
            ++i;
        }
        if (i == length) return true;
    }
    return false;
}

bool containsAnyAsciiNoCase(const std::string& text,
                            std::initializer_list<const char*> lowerNeedles) {
    for (const char* needle : lowerNeedles) {
        if (containsAsciiNoCase(text, needle)) return true;
    }
    return false;
}

bool isPatternDigit(wchar_t point) {
    const auto value = static_cast<unsigned long>(point);
    // Has to accept what \d accepts, or eraseTrailing would stop before a version its pattern
    // could remove.
    if (value < 128) return point >= L'0' && point <= L'9';
    return (platform::charClasses(static_cast<char32_t>(point)) & platform::kCharDigit) != 0;
}

bool isPatternSpace(wchar_t point) {
    const auto value = static_cast<unsigned long>(point);
    // The range check comes before the cast, which would otherwise cut 0x10020 down to 0x20, a
    // blank.
    return value < 0x10000 && isSpaceUnit(static_cast<char16_t>(value));
}

bool searchGroup(const std::string& text, const Pattern& pattern, std::string& group) {
    std::smatch match;
    // On failure group keeps its previous value. A first group that took no part in the match
    // counts as failure too.
    if (!search(text, pattern, match) || !match[1].matched) return false;
    group = match.str(1);
    return true;
}

}  // namespace qn::titles
