/*
 * Breaks game names into words, keys, region codes and digits that the matching code compares.
 * Most functions build on shared steps: text is folded or lower-cased first, then cut into runs of
 * word characters or blank-separated tokens, then looked up in a fixed table or joined back
 * together. The tables are built on first use and never change afterwards, so they are the only
 * state the functions share. Non-ASCII text is scanned as UTF-16 so that an accented letter is one
 * unit, and results go back out as UTF-8.
 */
#include "library/scan/title_keys.h"

#include "foundation/paths.h"
#include "foundation/text.h"

namespace qn::titles {
namespace {

// Decides whether the text after the last dot is a file extension. The letter requirement keeps
// version and sequel numbers: "7z" passes, but the "1" of "v1.1" does not. A blank fails as well,
// which protects "Dr. Mario", whose candidate is " Mario".
bool isExtension(const std::string& candidate) {
    if (candidate.empty() || candidate.size() > 5) return false;
    bool hasLetter = false;
    for (char c : candidate) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c)) return false;
        hasLetter = hasLetter || isAsciiLetter(c);
    }
    return hasLetter;
}

bool isOpeningBracket(char16_t unit) { return unit == u'(' || unit == u'['; }
bool isClosingBracket(char16_t unit) { return unit == u')' || unit == u']'; }

// Returns from itself when no word character stands there or from is already at the end, so
// callers detect an empty run by comparing the result with their start.
std::size_t wordRunEnd(const std::u16string& text, std::size_t from) {
    while (from < text.size() && isWordChar(text[from])) ++from;
    return from;
}

}  // namespace

const std::vector<RegionTag>& regionTags() {
    // A function-local static is initialised once, even when several threads make the first call,
    // and the returned reference stays valid until static destruction at exit.
    static const std::vector<RegionTag> tags = {
        {"(USA)", "us"},      {"(US)", "us"},      {"[USA]", "us"},        {"[US]", "us"},
        {"(CANADA)", "us"},   {"(CAN)", "us"},     {"(EUROPE)", "eu"},     {"(EUR)", "eu"},
        {"(EU)", "eu"},       {"(FRANCE)", "fr"},  {"(FR)", "fr"},         {"(GERMANY)", "de"},
        {"(DE)", "de"},       {"(SPAIN)", "es"},   {"(ES)", "es"},         {"(ITALY)", "it"},
        {"(IT)", "it"},       {"(JAPAN)", "jp"},   {"(JPN)", "jp"},        {"(JP)", "jp"},
        {"(KOREA)", "kr"},    {"(KOR)", "kr"},     {"(AUSTRALIA)", "au"},  {"(AUS)", "au"},
        {"(WORLD)", "wor"},   {"(WOR)", "wor"},    {"(PORTUGAL)", "pt"},   {"(PT)", "pt"},
    };
    return tags;
}

const std::map<std::string, std::string>& romanNumerals() {
    static const std::map<std::string, std::string> numerals = {
        {"i", "1"},   {"ii", "2"},   {"iii", "3"},   {"iv", "4"},  {"v", "5"},
        {"vi", "6"},  {"vii", "7"},  {"viii", "8"},  {"ix", "9"},  {"x", "10"},
        {"xi", "11"}, {"xii", "12"}, {"xiii", "13"}, {"xiv", "14"}, {"xv", "15"},
    };
    return numerals;
}

const std::vector<std::string>& storeUriPrefixes() {
    static const std::vector<std::string> prefixes = {
        "gamehub://", "steam://", "goggalaxy://", "com.epicgames.launcher:"};
    return prefixes;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    // ASCII text splits byte by byte without the round trip through UTF-16: its word characters
    // are exactly the ASCII letters and digits.
    if (isAsciiText(text)) {
        for (std::size_t i = 0; i < text.size();) {
            std::size_t end = i;
            while (end < text.size() && isWordChar(static_cast<char16_t>(text[end]))) ++end;
            if (end > i) {
                result.push_back(text.substr(i, end - i));
                i = end;
            } else {
                // Stepping over the separator is what moves the loop forward when the run is
                // empty; without it the loop would never end.
                ++i;
            }
        }
        return result;
    }
    const std::u16string wide = utf8ToWide(text);
    std::size_t i = 0;
    while (i < wide.size()) {
        const std::size_t end = wordRunEnd(wide, i);
        if (end > i) {
            result.push_back(wideToUtf8(wide.substr(i, end - i)));
            i = end;
        } else {
            ++i;
        }
    }
    return result;
}

// Folding comes before splitting, and no separator is put back, so "Half-Life 2" and "Halflife 2"
// both give "halflife2".
std::string searchWords(const std::string& text) {
    std::string compact;
    for (const std::string& word : words(toLower(foldForSearch(text)))) compact += word;
    return compact;
}

std::string strippingExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 belongs to the name: ".hack" would otherwise lose everything, since
    // "hack" passes as an extension.
    if (dot == std::string::npos || dot == 0) return name;
    if (!isExtension(name.substr(dot + 1))) return name;
    // One extension goes per call, so "Game.tar.gz" becomes "Game.tar".
    return name.substr(0, dot);
}

std::string exactKey(const std::string& name) {
    // Stripping must run before the blanks are collapsed: "Out  .bin" leaves "Out  ", and the
    // split then drops the trailing blanks.
    return join(splitWhitespace(toLower(strippingExtension(name))), " ");
}

std::string regionCode(const std::string& name) {
    const std::string upper = toUpper(name);
    for (const RegionTag& row : regionTags()) {
        // The tag is matched with both brackets, so "(USA, Europe)" and a bare "USA" give no
        // region. Table order wins over position: "Game (Europe) (USA)" gives "us".
        if (upper.find(row.tag) != std::string::npos) return row.code;
    }
    return {};
}

bool isStoreUri(const std::string& path) {
    const std::string lower = toLower(trim(path));
    for (const std::string& prefix : storeUriPrefixes()) {
        if (startsWith(lower, prefix)) return true;
    }
    return false;
}

std::string displayStem(const std::string& path, const std::string& title) {
    return isStoreUri(path) ? title : fileStem(path);
}

std::string joinInlineBrackets(const std::string& title) {
    const std::u16string in = utf8ToWide(title);
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const char16_t unit = in[i];
        // The test looks at the output built so far, so a bracket at the start or after a blank,
        // as in "World (USA)", is copied unchanged.
        if (!isOpeningBracket(unit) || out.empty() || !isWordChar(out.back())) {
            out += unit;
            ++i;
            continue;
        }
        // A bracket right after a word character: join "(X)" or "(X/Y)" when a word follows.
        const std::size_t xBegin = i + 1;
        const std::size_t xEnd = wordRunEnd(in, xBegin);
        // Without a slash, close and yBegin both stay at xEnd. For "Ninja(a/b)Gaiden" the bracket
        // is at 5, xEnd is 7, yBegin 8 and close 9.
        std::size_t close = xEnd;
        std::size_t yBegin = xEnd;
        bool joins = xEnd > xBegin;
        if (joins && xEnd < in.size() && in[xEnd] == u'/') {
            yBegin = xEnd + 1;
            close = wordRunEnd(in, yBegin);
            joins = close > yBegin && close < in.size();
        }
        // A word character must follow the closing bracket, so a trailing tag as in "Game(USA)"
        // survives. The size checks come before the index reads they guard.
        joins = joins && close < in.size() && isClosingBracket(in[close]) &&
                close + 1 < in.size() && isWordChar(in[close + 1]);
        if (!joins) {
            // Only the bracket itself is copied; the text inside it is then scanned like any
            // other.
            out += unit;
            ++i;
            continue;
        }
        out.append(in, xBegin, xEnd - xBegin);
        // yBegin lies beyond xEnd only when a slash was passed, and the slash itself is dropped.
        if (yBegin > xEnd) out.append(in, yBegin, close - yBegin);
        i = close + 1;
    }
    return wideToUtf8(out);
}

std::optional<std::string> numberToken(const std::string& word) {
    const std::string lower = toLower(word);
    const auto& numerals = romanNumerals();
    if (auto it = numerals.find(lower); it != numerals.end()) return it->second;
    // Digits return unchanged, leading zeros included, so "02" and "2" remain different tokens.
    if (isAllDigits(lower)) return word;
    return std::nullopt;
}

std::string romanToDigits(const std::string& text) {
    std::vector<std::string> tokens = splitWhitespace(text);
    const auto& numerals = romanNumerals();
    for (std::string& token : tokens) {
        // The whole token must be a numeral: "VII:" stays as it is, while the pronoun in "I Am
        // Setsuna" becomes "1".
        if (auto it = numerals.find(toLower(token)); it != numerals.end()) token = it->second;
    }
    return join(tokens, " ");
}

}  // namespace qn::titles
