/*
 * Decides whether two titles name the same game by reducing each to sets of words and numbers and
 * comparing the sets. titlesMatch is the full decision: it joins inline brackets, drops
 * foreign-script words from the second name where the first has none, asks volumesAgree about
 * sequel numbers and subtitles, and then requires one side's significant words to contain the
 * other's. The remaining functions cut a title down to shorter names. They work on the title alone
 * and share only numberToken and the word counting with the matching half.
 */
#include "library/scan/title_match.h"

#include <algorithm>

#include "foundation/text.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_regex.h"
#include "library/scan/title_text.h"

namespace qn::titles {
namespace {

bool contains(const std::set<std::string>& set, const std::string& item) {
    return set.find(item) != set.end();
}

bool isSubset(const std::set<std::string>& small, const std::set<std::string>& large) {
    // std::includes needs both ranges sorted, which std::set guarantees. An empty small set is a
    // subset of anything.
    return std::includes(large.begin(), large.end(), small.begin(), small.end());
}

std::size_t letterCount(const std::string& text) {
    std::size_t letters = 0;
    // Counting UTF-16 units makes "é" one letter; its two UTF-8 bytes would count double.
    for (char16_t unit : utf8ToWide(text)) letters += isLetter(unit) ? 1 : 0;
    return letters;
}

std::size_t wordCharCount(const std::string& text) {
    std::size_t count = 0;
    for (char16_t unit : utf8ToWide(text)) count += isWordChar(unit) ? 1 : 0;
    return count;
}

// Byte offset of the first " - " or ':', whichever comes first.
std::size_t subtitleCut(const std::string& title) {
    // npos is the largest size_t, so the minimum picks whichever separator exists and is npos only
    // when both are missing.
    return std::min(title.find(" - "), title.find(':'));
}

}  // namespace

const std::set<std::string>& stopWords() {
    static const std::set<std::string> words = {"the", "of", "a", "an", "and"};
    return words;
}

bool isNonLatinWord(const std::string& word) {
    // Words without letters, such as "123" or "-", are neutral and must not count as foreign
    // script.
    if (letterCount(word) == 0) return false;
    for (char c : foldForSearch(word)) {
        // One ASCII letter or digit after folding is enough to say no, so katakana followed by "2"
        // is not non-Latin. The bytes of multi-byte UTF-8 characters fall outside both ranges.
        if ((c >= 'a' && c <= 'z') || isAsciiDigit(c)) return false;
    }
    return true;
}

std::set<std::string> wordSet(const std::string& text) {
    std::set<std::string> set;
    for (std::string& word : words(toLower(text))) {
        // The minimum drops "a" and the "s" left over from "Assassin's", but also one-digit
        // numbers: "Crash Bandicoot 2" gives only "crash" and "bandicoot". Numbers are compared
        // through numberSet instead.
        if (unitCount(word) >= 2) set.insert(std::move(word));
    }
    return set;
}

std::set<std::string> numberSet(const std::string& text) {
    std::set<std::string> set;
    for (const std::string& word : words(toLower(text))) {
        if (auto number = numberToken(word)) set.insert(*number);
    }
    return set;
}

std::set<std::string> matchWords(const std::string& text) {
    std::set<std::string> set;
    // Apostrophes go before the split, so "Assassin's" becomes the single word "assassins" and
    // equals the spelling without one.
    for (const std::string& word : words(withoutApostrophes(foldForSearch(text)))) {
        std::string lower = toLower(word);
        // The numeral test comes before the length test, so "2" and "X" survive as "2" and "10"
        // although they are one unit long.
        if (auto number = numberToken(lower)) {
            set.insert(*number);
        } else if (unitCount(lower) >= 2 && !contains(stopWords(), lower)) {
            set.insert(std::move(lower));
        }
    }
    return set;
}

bool subtitleFoundIn(const std::string& a, const std::string& b) {
    static const Pattern volumeSubtitle = makePattern(R"(vol\.?\s*\d+\s*[-:]\s*(.+)$)", true);
    std::vector<std::string> subtitles;
    auto collect = [&](const std::string& text) {
        std::string subtitle = toLower(trim(text));
        // Very short subtitles would occur in too many names by chance: "dx" from "mario: dx" is
        // ignored. The duplicate check matters for "vol.1: rebirth", where the colon and the
        // pattern both yield "rebirth".
        if (unitCount(subtitle) >= 4 &&
            std::find(subtitles.begin(), subtitles.end(), subtitle) == subtitles.end()) {
            subtitles.push_back(std::move(subtitle));
        }
    };
    if (const std::size_t colon = a.rfind(':'); colon != std::string::npos) {
        collect(a.substr(colon + 1));
    }
    if (std::string subtitle;
        containsAsciiNoCase(a, "vol") && searchGroup(a, volumeSubtitle, subtitle)) {
        collect(subtitle);
    }
    // This is a plain substring search without word boundaries, and it is false when no subtitle
    // was collected.
    return std::any_of(subtitles.begin(), subtitles.end(), [&](const std::string& subtitle) {
        return b.find(subtitle) != std::string::npos;
    });
}

bool volumesAgree(const std::string& a, const std::string& b) {
    static const Pattern partNumber = makePattern(R"(part\s+(\d+))", true);
    static const Pattern volumeNumber = makePattern(R"(vol\.?\s*(\d+))", true);
    const std::string lowerA = trim(toLower(a));
    const std::string lowerB = trim(toLower(b));
    if (lowerA.empty() || lowerB.empty()) return false;

    const std::set<std::string> numbersA = numberSet(lowerA);
    const std::set<std::string> numbersB = numberSet(lowerB);
    // Only a's numbers are exempted. The patterns capture digits, so "part 2" exempts "2", while
    // "part ii" still counts as sequel number 2.
    std::set<std::string> exempt;
    if (std::string number;
        containsAsciiNoCase(lowerA, "part") && searchGroup(lowerA, partNumber, number)) {
        exempt.insert(number);
    }
    if (std::string number;
        containsAsciiNoCase(lowerA, "vol") && searchGroup(lowerA, volumeNumber, number)) {
        exempt.insert(number);
    }
    std::set<std::string> sequelNumbers;
    for (const std::string& number : numbersA) {
        if (!contains(exempt, number)) sequelNumbers.insert(number);
    }
    // Every remaining number of a must appear in b, unless a subtitle vouches for it. Extra
    // numbers in b are not rejected here: "Doom" agrees with "Doom 3", and titlesMatch turns that
    // pair down later.
    if (!isSubset(sequelNumbers, numbersB) && !subtitleFoundIn(lowerA, lowerB)) return false;

    const std::set<std::string> wordsA = wordSet(lowerA);
    const std::set<std::string> wordsB = wordSet(lowerB);
    // A short title without numbers only agrees with a longer name through its subtitle.
    if (!isSubset(wordsB, wordsA) && wordsA.size() <= 2) {
        // "Tetris" fails against "Tetris Attack", having neither number nor subtitle. "Crash
        // Bandicoot 2" passes against its longer name because its "2" has already been accounted
        // for.
        return !sequelNumbers.empty() || subtitleFoundIn(lowerA, lowerB);
    }
    return true;
}

bool titlesMatch(const std::string& a, const std::string& b) {
    const std::string joinedA = joinInlineBrackets(a);
    std::string joinedB = joinInlineBrackets(b);
    const std::vector<std::string> tokensA = splitWhitespace(joinedA);
    // Foreign words are dropped from b only when a has none; a katakana title must still be able
    // to match the same katakana name. If b has nothing else, it becomes empty and volumesAgree
    // rejects it.
    if (std::none_of(tokensA.begin(), tokensA.end(), isNonLatinWord)) {
        // A found name that adds the title in another script compares on its Latin part.
        std::vector<std::string> latin;
        for (std::string& token : splitWhitespace(joinedB)) {
            if (!isNonLatinWord(token)) latin.push_back(std::move(token));
        }
        joinedB = join(latin, " ");
    }
    // Passing here is not enough: "vol. 2" and "vol. 3" agree because volume numbers are exempt,
    // and then fail on their significant words.
    if (!volumesAgree(joinedA, joinedB)) return false;

    const std::set<std::string> wordsA = matchWords(joinedA);
    const std::set<std::string> wordsB = matchWords(joinedB);
    if (wordsA.empty() || wordsB.empty()) return false;
    // At equal sizes a counts as the smaller, and being a subset then means the two sets are
    // equal.
    const bool aIsSmaller = wordsA.size() <= wordsB.size();
    const std::set<std::string>& smaller = aIsSmaller ? wordsA : wordsB;
    const std::set<std::string>& larger = aIsSmaller ? wordsB : wordsA;
    if (!isSubset(smaller, larger)) return false;
    // One significant word on a side must be the same single word on the other.
    if (smaller.size() == 1) return smaller == larger;
    return true;
}

std::optional<std::string> splitSubtitle(const std::string& title) {
    const std::size_t cut = subtitleCut(title);
    if (cut == std::string::npos) return std::nullopt;
    std::string main = trim(title.substr(0, cut));
    const std::vector<std::string> mainWords = words(main);
    if (mainWords.empty()) return std::nullopt;
    std::size_t letters = 0;
    for (const std::string& word : mainWords) letters += letterCount(word);
    // A lone main word needs four letters: "Zelda" qualifies, while "Ico" has three and "FF7" only
    // two, since digits are not letters.
    if (mainWords.size() > 1 || letters > 3) return main;
    return std::nullopt;
}

std::vector<std::string> screenScraperQueries(const std::string& title) {
    std::vector<std::string> queries;
    if (auto main = splitSubtitle(title)) queries.push_back(*main);
    // When there is no separator, find_first_of gives npos and the whole title is taken. A title
    // with a leading blank gives an empty first word, which the length test below rejects.
    const std::string firstWord = trim(title.substr(0, title.find_first_of("\t :")));
    if (wordCharCount(firstWord) > 2 && !equalsIgnoreCase(firstWord, "the") &&
        (queries.empty() || !equalsIgnoreCase(queries.front(), firstWord))) {
        queries.push_back(firstWord);
    }
    const std::string whole = trim(title);
    // A query equal to the full title would only repeat the search that came before, so "Tetris"
    // ends up with no queries at all.
    std::erase_if(queries, [&](const std::string& query) { return equalsIgnoreCase(query, whole); });
    return queries;
}

std::optional<std::string> cutAfterSequelNumber(const std::string& title) {
    const std::vector<std::string> parts = splitWhitespace(title);
    // The size serves as "nothing found", being one past any valid index. Later numerals overwrite
    // earlier ones, so the last one decides.
    std::size_t last = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (numberToken(parts[i])) last = i;
    }
    // In "Mega Man X Command Mission" the numeral is at index 2 of 5 and the result is "Mega Man
    // X". "Street Fighter II" has nothing after it to cut, and "2 Fast" has no name before it.
    if (last == parts.size() || last == 0 || last + 1 == parts.size()) return std::nullopt;
    return join(std::vector<std::string>(parts.begin(), parts.begin() + last + 1), " ");
}

}  // namespace qn::titles
