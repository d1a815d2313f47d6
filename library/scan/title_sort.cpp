/*
 * Turns titles into comparable keys and orders games by them. A game's display title goes through
 * sortTitle, which rewrites Roman numerals, and then parseSequelKey, which cuts the result into
 * prefix, number and rest. compareTitles reads the finished keys in a fixed order: shared disc
 * set, title, disc position, sortOrder, dateAdded. The two sortByTitle overloads build one key per
 * game up front and sort indices into those keys, so the games themselves move only once the order
 * is settled.
 */
#include "library/scan/title_sort.h"

#include <algorithm>
#include <numeric>

#include "foundation/text.h"
#include "library/model/game.h"
#include "library/scan/title_discs.h"
#include "library/scan/title_text.h"

namespace qn::titles {
namespace {

constexpr char16_t kEnDash = 0x2013;
constexpr char16_t kEmDash = 0x2014;

bool isNumeralUnit(char16_t unit) { return unit == u'I' || unit == u'V' || unit == u'X'; }

// What may stand directly before a numeral. This set is narrower than endsNumeralWord: in "(II)"
// the bracket starts nothing and the text stays, while "(Part II)" becomes "(Part 2)" because a
// blank precedes the numeral and ')' may end it.
bool separatesNumeral(char16_t unit) {
    return isSpaceUnit(unit) || unit == u'-' || unit == u':' || unit == kEnDash || unit == kEmDash;
}

bool endsNumeralWord(char16_t unit) {
    switch (unit) {
    case u':': case u'-': case kEnDash: case kEmDash: case u'!': case u',': case u'.':
    case u'?': case u')': case u']':
        return true;
    default:
        return isSpaceUnit(unit);
    }
}

// Full match of ^X{0,3}(?:IX|IV|V?I{0,3})$ on a run made only of I, V and X.
bool isValidNumeral(const std::u16string& run) {
    // "XIX" takes one X and leaves the tail "IX", which is accepted. "XXXX" stops after three and
    // leaves an X that nothing consumes, so it fails, as does "IIX". An empty run would pass;
    // sortTitle calls this with at least one letter.
    std::size_t i = 0;
    while (i < run.size() && i < 3 && run[i] == u'X') ++i;
    const std::u16string tail = run.substr(i);
    if (tail == u"IX" || tail == u"IV") return true;
    std::size_t j = 0;
    if (j < tail.size() && tail[j] == u'V') ++j;
    std::size_t ones = 0;
    while (j < tail.size() && tail[j] == u'I' && ones < 3) ++j, ++ones;
    return j == tail.size();
}

// Read from the right: a value not below the largest seen so far adds, a smaller one subtracts.
int numeralValue(const std::u16string& run) {
    int total = 0;
    int largest = 0;
    for (auto it = run.rbegin(); it != run.rend(); ++it) {
        const int value = *it == u'I' ? 1 : (*it == u'V' ? 5 : 10);
        if (value >= largest) {
            total += value;
            largest = value;
        } else {
            total -= value;
        }
    }
    return total;
}

bool isAsciiAlnum(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }

// Where the sequel number of a main title sits: [begin, end), or begin == npos.
std::pair<std::size_t, std::size_t> findSequelNumber(const std::string& main) {
    std::size_t i = 0;
    while (i < main.size()) {
        // A digit after an ASCII letter or digit starts nothing, so "Tekken7" holds no sequel
        // number.
        const bool startsRun = isAsciiDigit(main[i]) && (i == 0 || !isAsciiAlnum(main[i - 1]));
        if (!startsRun) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < main.size() && isAsciiDigit(main[j])) ++j;
        const bool letterFollows = j < main.size() && isAsciiLetter(main[j]);
        // The limit of nine digits keeps the value convertible in parseSequelKey. A longer run, or
        // one followed by a letter as in "3D", is passed over and the search goes on: "Game
        // 1234567890 Edition 5" gives 5.
        if (!letterFollows && j - i <= 9) return {i, j};
        ++i;  // the rest of this run follows a digit and starts no candidate
    }
    return {std::string::npos, std::string::npos};
}

// toLower, without the round trip through UTF-16 for the usual all-ASCII title.
std::string lowerCased(const std::string& text) {
    // Non-ASCII text needs the full conversion, since lower-casing can turn such a letter into an
    // ASCII one that alnumWords then keeps.
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return toLower(text);
    }
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

int sign(int value) { return (value > 0) - (value < 0); }

// Orders two numbers of one prefix: 0 means the rest of the titles decides.
int compareNumbers(const SequelKey& a, const SequelKey& b) {
    // Only the single digit "0" goes ahead of the unnumbered title. "00" has number 0 without
    // loneZero, so it follows the unnumbered title like other numbers.
    if (a.loneZero) return b.loneZero ? 0 : -1;
    if (a.hasNumber) {
        if (b.loneZero) return 1;
        if (!b.hasNumber) return 1;
        return (a.number > b.number) - (a.number < b.number);
    }
    if (b.loneZero) return 1;
    if (b.hasNumber) return -1;
    return 0;
}

// keys[i] belongs to items[i] throughout the sort because only the indices in order are
// rearranged. Items that compare equal keep their input order.
template <class Item, class KeyOf>
void sortWithKeys(std::vector<Item>& items, KeyOf keyOf) {
    std::vector<TitleSortKey> keys;
    keys.reserve(items.size());
    for (const Item& item : items) keys.push_back(titleSortKey(keyOf(item)));
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compareTitles(keys[a], keys[b]);
    });
    std::vector<Item> sorted;
    sorted.reserve(items.size());
    // order is a permutation, so each item is moved from exactly once.
    for (std::size_t index : order) sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

}  // namespace

std::string sortTitle(const std::string& title) {
    const std::u16string in = utf8ToWide(title);
    if (in.empty()) return {};
    std::u16string out;
    out.reserve(in.size());
    // The first unit is copied unexamined, which also gives the loop a valid in[p - 1] from the
    // start.
    out += in[0];
    std::size_t p = 1;
    while (p < in.size()) {
        // The separator test reads the input, not out, so digits already written cannot affect a
        // later numeral.
        if (!separatesNumeral(in[p - 1]) || !isNumeralUnit(in[p])) {
            out += in[p++];
            continue;
        }
        std::size_t q = p;
        while (q < in.size() && isNumeralUnit(in[q])) ++q;
        const std::u16string run = in.substr(p, q - p);
        const bool wholeWord = q == in.size() || endsNumeralWord(in[q]);
        // Before a plain blank, "I" may be the English word, so "Episode I The" stays; "Part I:"
        // and "Rocky I" still become 1.
        const bool loneIBeforeBlank = run == u"I" && q < in.size() && in[q] == u' ';
        if (wholeWord && !loneIBeforeBlank && isValidNumeral(run)) {
            for (char digit : std::to_string(numeralValue(run))) out += static_cast<char16_t>(digit);
        } else {
            out += run;
        }
        p = q;  // the unit at q follows a numeral letter, so the loop copies it
    }
    return wideToUtf8(out);
}

std::string gameSortTitle(const Game& game) {
    std::string title = game.displayTitle();
    // An unset option counts as false, so numerals are converted by default.
    if (game.ignoresRomanNumeralsInSort.value_or(false)) return title;
    return sortTitle(title);
}

std::string alnumWords(const std::string& text) {
    const std::string lower = lowerCased(text);
    std::string out;
    out.reserve(lower.size());
    bool gap = false;
    for (char c : lower) {
        if ((c >= 'a' && c <= 'z') || isAsciiDigit(c)) {
            // The blank is written only when another kept character follows, so there is none at
            // either end, and the two bytes of "é" leave just one.
            if (gap && !out.empty()) out += ' ';
            out += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

SequelKey parseSequelKey(const std::string& title) {
    const std::size_t colon = title.find(':');
    const std::size_t dash = title.find(" - ");
    std::string main = title;
    std::string subtitle;
    // The earlier separator wins and is dropped from both halves. In "Game 2 - Part: Two" the dash
    // is at 6 and the colon at 13, so the main title is "Game 2" and the subtitle "Part: Two".
    if (colon != std::string::npos && (dash == std::string::npos || colon < dash)) {
        main = title.substr(0, colon);
        subtitle = title.substr(colon + 1);
    } else if (dash != std::string::npos) {
        main = title.substr(0, dash);
        subtitle = title.substr(dash + 3);
    }

    SequelKey key;
    // With nothing before the separator, a number in the subtitle is not taken as the sequel
    // number.
    if (main.empty()) {
        key.rest = alnumWords(subtitle);
        return key;
    }
    const auto [begin, end] = findSequelNumber(main);
    if (begin == std::string::npos) {
        key.prefix = alnumWords(main);
        key.rest = alnumWords(subtitle);
        return key;
    }
    const std::string digits = main.substr(begin, end - begin);
    key.prefix = alnumWords(main.substr(0, begin));
    key.number = std::stoll(digits);  // at most nine digits
    key.hasNumber = true;
    // The added blank keeps the last word of the main title from fusing with the subtitle.
    key.rest = alnumWords(main.substr(end) + " " + subtitle);
    key.loneZero = digits == "0";
    return key;
}

int32_t sequelCompare(const std::string& a, const SequelKey& keyA, const std::string& b,
                      const SequelKey& keyB) {
    // An empty prefix, as in "2 Fast 2 Furious", says nothing about a common series, so such
    // titles are compared whole.
    if (keyA.prefix.empty() || keyA.prefix != keyB.prefix) return naturalCompare(a, b);
    if (const int byNumber = compareNumbers(keyA, keyB); byNumber != 0) return byNumber;
    if (const int byRest = naturalCompare(keyA.rest, keyB.rest); byRest != 0) return sign(byRest);
    // Reached by pairs such as "Game 2" and "Game 02", whose keys agree in prefix, number and
    // rest.
    return sign(naturalCompare(a, b));
}

int32_t sequelCompare(const std::string& a, const std::string& b) {
    return sequelCompare(a, parseSequelKey(a), b, parseSequelKey(b));
}

TitleSortKey titleSortKey(const Game& game) {
    TitleSortKey key;
    key.sortTitle = gameSortTitle(game);
    key.sequel = parseSequelKey(key.sortTitle);
    // Trimming lets ids that differ only in surrounding blanks name the same set.
    key.discSet = trim(game.discGroupIDString);
    key.discPosition = discPosition(game);
    key.sortOrder = game.sortOrder;
    key.dateAdded = game.dateAdded;
    return key;
}

bool compareTitles(const TitleSortKey& a, const TitleSortKey& b) {
    // An empty id is no set; without this test all games lacking one would be ordered by disc
    // position alone.
    if (!a.discSet.empty() && a.discSet == b.discSet) return a.discPosition < b.discPosition;
    const int32_t byTitle = sequelCompare(a.sortTitle, a.sequel, b.sortTitle, b.sequel);
    if (byTitle != 0) return byTitle < 0;
    // Here the titles tie and the games share no set. One set id is enough to make the disc
    // position final, leaving sortOrder and dateAdded unread.
    if (!a.discSet.empty() || !b.discSet.empty()) return a.discPosition < b.discPosition;
    if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
    return a.dateAdded < b.dateAdded;
}

bool compareTitles(const Game& a, const Game& b) {
    return compareTitles(titleSortKey(a), titleSortKey(b));
}

void sortByTitle(std::vector<Game>& games) {
    // The explicit reference return type keeps the lambda from copying a whole Game for each key.
    sortWithKeys(games, [](const Game& game) -> const Game& { return game; });
}

// Only the pointers are rearranged. Each must be non-null, as it is dereferenced to build its key.
void sortByTitle(std::vector<const Game*>& games) {
    sortWithKeys(games, [](const Game* game) -> const Game& { return *game; });
}

}  // namespace qn::titles
