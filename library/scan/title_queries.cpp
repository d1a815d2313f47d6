/*
 * Boils file names and titles down to queries and comparison keys through one shared chain:
 * cleanStem strips tags, searchQueryFromStem adds the spelling steps, and titleKey,
 * coverSearchQuery and searchCandidates build on its result. The order of the steps matters,
 * because a tag or article counts as trailing once whatever followed it is gone. Plain strings
 * hold UTF-8 and are widened to UTF-16 or code points where single characters are tested. Patterns
 * and word tables are function-local statics, built on first use and then just read.
 */
#include "library/scan/title_queries.h"

#include <algorithm>

#include "foundation/text.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_match.h"
#include "library/scan/title_regex.h"
#include "library/scan/title_text.h"

namespace qn::titles {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The last code point that is not white space, or 0.
wchar_t lastVisible(const std::wstring& points) {
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        if (!isPatternSpace(*it)) return *it;
    }
    return 0;
}

// Erases matches of a pattern anchored at the end, trimming after each, while the last visible
// code point lets the pattern match at all.
std::u16string eraseTrailing(const std::u16string& text, const WidePattern& pattern,
                             bool (*mayMatch)(wchar_t last)) {
    std::wstring points = toCodePoints(text);
    std::wsmatch match;
    // The cheap look at the last character spares a regex run on names that cannot match. An
    // overlong text makes search return false, so it comes back unchanged.
    while (mayMatch(lastVisible(points)) && search(points, pattern, match)) {
        // Cuts from the match to the end of the text, which is right only for patterns that end in
        // $. Trimming then exposes the next suffix to the following round.
        points.erase(static_cast<std::size_t>(match.position(0)));
        points = toCodePoints(trimWide(fromCodePoints(points)));
    }
    return fromCodePoints(points);
}

// Every bracket group at the end, one after the other.
std::u16string eraseTrailingGroups(const std::u16string& text) {
    // At least one character must stand between the brackets, so "()" stays, and the two brackets
    // need not be of the same kind. "Game (USA) (Rev 1)" loses "(Rev 1)" in the first round and
    // "(USA)" in the second.
    static const WidePattern trailingGroup =
        makeWidePattern(LR"(\s*[\(\[][^\)\]]+[\)\]]\s*$)", false);
    return eraseTrailing(text, trailingGroup,
                         [](wchar_t last) { return last == L')' || last == L']'; });
}

std::u16string collapseWhiteSpace(const std::u16string& text) {
    std::u16string out;
    bool pendingBlank = false;
    for (char16_t unit : text) {
        if (isSpaceUnit(unit)) {
            // A blank is owed only once something has been written, and it is paid before the next
            // visible unit. Leading and trailing white space therefore vanish without a separate
            // trim.
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += u' ';
        pendingBlank = false;
        out += unit;
    }
    return out;
}

// "Game v2" -> "Game"; "Game v1.1" keeps its version, the dot stops the pattern.
std::string withoutVersionSuffix(const std::string& text) {
    // The white space before the v is required: "Gamev2" stays whole, and so does a text that is
    // just "v2", as it was trimmed first.
    static const WidePattern versionSuffix = makeWidePattern(LR"(\s+v\d+\s*$)", true);
    return wideToUtf8(eraseTrailing(trimWide(utf8ToWide(text)), versionSuffix, isPatternDigit));
}

// "Legend of Zelda, The" -> "The Legend of Zelda".
std::string articleToFront(const std::string& text) {
    const std::string trimmed = trim(text);
    const std::string lower = toLower(trimmed);
    if (endsWith(lower, ", the")) {
        // The suffix is found in the lower-case copy but cut from the original, which keeps the
        // capitals of the head. Five bytes cover ", the", four cover " the".
        const std::string head = trim(trimmed.substr(0, trimmed.size() - 5));
        if (!head.empty()) return "The " + head;
    }
    if (endsWith(lower, " the")) {
        const std::string head = trim(trimmed.substr(0, trimmed.size() - 4));
        return head.empty() ? trimmed : "The " + head;
    }
    return trimmed;
}

bool hasLetter(const std::u16string& text) {
    return std::any_of(text.begin(), text.end(), isLetter);
}

// "SONIC THE HEDGEHOG" -> "Sonic The Hedgehog"; words under three units ("II", "3D") stay.
std::string recapitalise(const std::string& text) {
    std::vector<std::string> parts = split(text, ' ', true);
    for (std::string& part : parts) {
        const std::u16string wide = utf8ToWide(part);
        // A single lower-case letter anywhere marks the word as deliberately spelled and keeps it.
        // "VII" has three units and becomes "Vii", while "1942" has no letter and is skipped.
        if (wide.size() < 3 || !hasLetter(wide) || toUpper(part) != part) continue;
        // A first character beyond the Basic Multilingual Plane takes two units; splitting them
        // would hand half a character to each UTF-8 conversion.
        const bool pair = wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide.size() > 1;
        const std::size_t firstLength = pair ? 2 : 1;
        part = toUpper(wideToUtf8(wide.substr(0, firstLength))) +
               toLower(wideToUtf8(wide.substr(firstLength)));
    }
    return join(parts, " ");
}

std::string withoutStemTags(const std::string& text) {
    std::vector<std::string> kept;
    for (std::string& word : splitWhitespace(text)) {
        // Whole words are compared, in any position and any case, so "Zelda EUR JPN" becomes
        // "Zelda" but "Europe" stays. The result may be empty.
        if (!contains(stemTags(), toLower(word))) kept.push_back(std::move(word));
    }
    return trim(join(kept, " "));
}

// Adds the trimmed candidate unless it is empty or listed already.
void addDistinct(std::vector<std::string>& list, const std::string& candidate) {
    std::string trimmed = trim(candidate);
    if (!trimmed.empty() && !contains(list, trimmed)) list.push_back(std::move(trimmed));
}

}  // namespace

const std::vector<std::string>& stemTags() {
    // Entries must be lower case, since words are lowered before the lookup.
    static const std::vector<std::string> tags = {"romslab", "hdd", "trial", "nsp", "eshop", "xci",
                                                  "usa",     "eur", "eu",    "jpn", "wor"};
    return tags;
}

const std::map<std::string, std::string>& keyNumerals() {
    // Because "x" counts as ten, "Mega Man X" and "Mega Man 10" share the key "10 man mega".
    static const std::map<std::string, std::string> numerals = {
        {"ii", "2"},  {"iii", "3"}, {"iv", "4"},  {"v", "5"},    {"vi", "6"},   {"vii", "7"},
        {"viii", "8"}, {"ix", "9"}, {"x", "10"},  {"xi", "11"},  {"xii", "12"}, {"xiii", "13"},
    };
    return numerals;
}

std::u16string trimWide(const std::u16string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpaceUnit(text[begin])) ++begin;
    while (end > begin && isSpaceUnit(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::u16string removeBracketGroups(const std::u16string& text, char16_t open, char16_t close) {
    std::u16string out = text;
    std::size_t from = 0;
    while (true) {
        const std::size_t opening = out.find(open, from);
        // With no closing unit after this opening there can be none after a later one either, so
        // both breaks may end the whole scan.
        if (opening == std::u16string::npos || opening + 1 == out.size()) break;
        const std::size_t closing = out.find(close, opening + 1);
        if (closing == std::u16string::npos) break;
        // Both neighbours must be word characters. "C(d)E" keeps its group, while "Word(a)" loses
        // it because nothing follows.
        const bool insideWord = opening > 0 && isWordChar(out[opening - 1]) &&
                                closing + 1 < out.size() && isWordChar(out[closing + 1]);
        if (insideWord) {
            from = closing + 1;
        } else {
            out.erase(opening, closing - opening + 1);
            // Starting over meets the kept groups again and keeps them again, as the characters
            // beside them have not changed.
            from = 0;
        }
    }
    return out;
}

std::string cleanStem(const std::string& text) {
    static const WidePattern squareGroup = makeWidePattern(LR"(\[[^\]]*\])", false);
    // Works anywhere in the text and takes the white space before the bracket along: "Game (1,5
    // GiB) Extra" becomes "Game Extra".
    static const WidePattern sizeTag =
        makeWidePattern(LR"(\s*\(\s*[\d.,]+\s*(GB|MB|KB|GiB|MiB|KiB|TB)\s*\))", true);
    // The word boundaries demand exactly sixteen digits, so a longer run such as
    // "0100ABCDEF012345FF" is left alone.
    static const WidePattern consoleTitleId =
        makeWidePattern(LR"(\s*\b0100[0-9A-Fa-f]{12}\b)", false);
    std::u16string wide = trimWide(utf8ToWide(text));
    // Each search only runs when the text holds a literal that every match needs.
    if (wide.find(u'[') != std::u16string::npos) wide = eraseAllMatches(wide, squareGroup);
    if (wide.find(u'(') != std::u16string::npos && wide.find_first_of(u"bB") != std::u16string::npos) {
        wide = eraseAllMatches(wide, sizeTag);
    }
    if (wide.find(u"0100") != std::u16string::npos) wide = eraseAllMatches(wide, consoleTitleId);
    // Trailing groups go last because the steps above can uncover them: in "Game (USA)
    // 0100ABCDEF012345" the "(USA)" ends the text only after the id is erased.
    return wideToUtf8(collapseWhiteSpace(eraseTrailingGroups(wide)));
}

std::string searchQueryFromStem(const std::string& stem) {
    // Underscores must become blanks first: they count as word characters, so they would hide the
    // boundary before a title id and the white space before a version.
    std::string query = cleanStem(replaceAll(stem, "_", " "));
    query = withoutVersionSuffix(query);
    for (const char* symbol : {"\u2122", "\u00AE", "\u00A9"}) query = replaceAll(query, symbol, "");
    std::u16string wide = utf8ToWide(query);
    // Takes the groups cleanStem leaves in the middle: "Game (Rev 1) Extra" now holds two blanks,
    // which withoutStemTags reduces to one when it splits and joins the words.
    wide = removeBracketGroups(wide, u'(', u')');
    wide = removeBracketGroups(wide, u'[', u']');
    query = articleToFront(wideToUtf8(wide));
    // Runs before recapitalise, so "OBSCURE II" is already "Obscure II" there and the lower-case
    // ".hack" is left as it is.
    query = replaceAllIgnoreCase(query, "Dot Hack", ".hack");
    query = replaceAllIgnoreCase(query, "ObsCure", "Obscure");
    return withoutStemTags(recapitalise(query));
}

std::string titleKey(const std::string& name) {
    static const Pattern keyDiscTag = makePattern(R"(\b(?:disc|disk|cd)\s*\d+\b)", true);
    std::string text = searchQueryFromStem(strippingExtension(name));
    // Disc tags in trailing brackets are gone by now; this catches bare ones, as in "Final Fantasy
    // VII - Disc 2", which ends as "7 fantasy final".
    if (containsAnyAsciiNoCase(text, {"disc", "disk", "cd"})) {
        text = replaceMatches(text, keyDiscTag, " ");
    }
    text = toLower(foldForSearch(text));
    // The sign becomes a word of its own so that "Tom & Jerry" and "Tom and Jerry" yield the same
    // words.
    text = replaceAll(text, "&", " and ");
    text = withoutApostrophes(text);
    std::vector<std::string> keyWords;
    for (std::string& word : words(text)) {
        if (stopWords().count(word) > 0) continue;
        if (auto it = keyNumerals().find(word); it != keyNumerals().end()) word = it->second;
        keyWords.push_back(std::move(word));
    }
    // Sorting makes the key independent of word order. Repeated words stay, and a name made of
    // tags alone gives an empty key.
    std::sort(keyWords.begin(), keyWords.end());
    return join(keyWords, " ");
}

bool looksLikeFileName(const std::string& query) {
    static const Pattern titleId = makePattern(R"(0100[0-9A-Fa-f]{12})", false);
    static const Pattern hexOnly = makePattern(R"(^\s*[0-9A-Fa-f]{16,}\s*$)", false);
    // Unlike the suffix pattern of withoutVersionSuffix, this also accepts a version that is the
    // whole query, such as "V2".
    static const Pattern version = makePattern(R"((?:^|\s)v\d+$)", true);
    const bool endsInDigit = !query.empty() && isAsciiDigit(query.back());
    return query.find('_') != std::string::npos ||
           (query.find("0100") != std::string::npos && search(query, titleId)) ||
           (query.size() >= 16 && search(query, hexOnly)) || (endsInDigit && search(query, version));
}

std::string coverSearchQuery(const std::string& title, const std::string& stem) {
    std::vector<std::string> candidates;
    // The title comes first, and the strict comparison below keeps the earlier entry on a tie, so
    // the title wins at equal length.
    for (const std::string* source : {&title, &stem}) {
        std::string query = searchQueryFromStem(*source);
        if (!trim(query).empty()) candidates.push_back(std::move(query));
    }
    if (candidates.empty()) return title;
    std::vector<std::string> pool;
    for (const std::string& query : candidates) {
        if (!looksLikeFileName(query)) pool.push_back(query);
    }
    // When both queries look like file names, a noisy one is still better than none. From here on
    // pool must not change, as best points into it.
    if (pool.empty()) pool = candidates;
    const std::string* best = &pool.front();
    for (const std::string& query : pool) {
        if (unitCount(query) > unitCount(*best)) best = &query;
    }
    return *best;
}

std::vector<std::string> aliasVariants(const std::string& query) {
    static const Pattern volume = makePattern(R"(Vol\.?\s*(\d+))", true);
    static const Pattern volumeSubtitle = makePattern(R"(Vol\.?\s*\d+\s*[:\-]\s*(.+)$)", true);
    std::vector<std::string> variants;
    auto add = [&](const std::string& candidate) {
        std::string trimmed = trim(candidate);
        if (!trimmed.empty() && trimmed != query && !contains(variants, trimmed)) {
            variants.push_back(std::move(trimmed));
        }
    };
    const std::string lower = toLower(query);
    const bool dotHack = lower.find("dot hack") != std::string::npos ||
                         lower.find(".hack") != std::string::npos ||
                         lower.find("hack part") != std::string::npos ||
                         lower.find("hack g.u") != std::string::npos;
    if (dotHack) {
        // The G.U. and Part rules read this normalised spelling, so they work for "Dot Hack" and
        // ".hack" alike.
        const std::string h = replaceAllIgnoreCase(query, "Dot Hack", ".hack");
        add(h);
        add(replaceAll(query, " - ", " // "));
        add(replaceAll(query, " : ", " // "));
        std::string number;
        std::string subtitle;
        // Both captures must succeed. ".hack - G.U. Vol.1 - Rebirth" gives number "1" and subtitle
        // "Rebirth", hence ".hack//G.U. Vol.1//Rebirth".
        if (containsIgnoreCase(h, "G.U.") && containsAsciiNoCase(h, "vol") &&
            searchGroup(h, volume, number) &&
            searchGroup(h, volumeSubtitle, subtitle)) {
            subtitle = trim(subtitle);
            add(".hack//G.U. Vol." + number + "//" + subtitle);
            add(".hack//G.U. Vol " + number + "//" + subtitle);
        }
        // The last colon counts: "Dot Hack Part 2: Mutation" leaves the tail "Mutation" and adds
        // ".hack//Mutation" and ".hack Mutation".
        if (const std::size_t colon = h.rfind(':');
            containsIgnoreCase(h, "Part") && colon != std::string::npos) {
            const std::string tail = trim(h.substr(colon + 1));
            if (!tail.empty()) {
                add(".hack//" + tail);
                add(".hack " + tail);
            }
        }
    }
    if (lower.find("obscure") != std::string::npos) {
        add(replaceAllIgnoreCase(query, "ObsCure", "Obscure"));
    }
    if (startsWith(lower, "the ")) add(query.substr(4));
    return variants;
}

std::vector<std::string> searchCandidates(const std::string& title, const std::string& stem) {
    const std::string fromStem = searchQueryFromStem(stem);
    const std::string fromTitle = searchQueryFromStem(title);
    std::vector<std::string> candidates;
    // The order here is the ranking: as written first, then with digits for numerals. For "Zelda"
    // and "Zelda II Adventure (USA)" that gives "Zelda II Adventure", "Zelda", "Zelda 2
    // Adventure"; the cover query is a duplicate and drops out.
    for (const std::string& query :
         {fromStem, fromTitle, coverSearchQuery(title, stem), romanToDigits(fromStem),
          romanToDigits(fromTitle)}) {
        addDistinct(candidates, query);
    }
    for (const std::string* query : {&fromStem, &fromTitle}) {
        for (const std::string& variant : aliasVariants(*query)) {
            addDistinct(candidates, variant);
            addDistinct(candidates, romanToDigits(variant));
        }
    }
    return candidates;
}

}  // namespace qn::titles
