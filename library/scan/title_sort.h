#pragma once
// Sort forms of titles and the library's order of games: Roman numerals read as numbers,
// sequels after the first game and in number order, the discs of a set together and in disc
// order. Every function is pure and may run on any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace qn {
struct Game;
}

namespace qn::titles {

// A title taken apart around its sequel number; text fields are alnumWords forms.
struct SequelKey {
    std::string prefix;     // before the number, or the whole main title without one
    int64_t number = 0;     // 0 when there is none
    bool hasNumber = false;
    std::string rest;       // after the number, then the subtitle
    bool loneZero = false;  // written as the single digit "0"
};

// Standalone upper-case Roman numerals after a separator written as decimal numbers:
// "Clock Tower II" -> "Clock Tower 2". The first character, a lone "I" before a blank and
// anything that is not a valid numeral word stay. A leading article stays too.
std::string sortTitle(const std::string& title);
// The game's display title, through sortTitle unless the game asks to keep its numerals.
std::string gameSortTitle(const Game& game);
// Lower-case ASCII letters and digits in runs separated by single blanks: "Pokémon" -> "pok mon".
std::string alnumWords(const std::string& text);
SequelKey parseSequelKey(const std::string& title);
// Negative when a goes first, positive when b goes first, zero when equal. Within titles of
// one prefix: the lone 0, the unnumbered title, then the numbered ones by value; otherwise the
// natural order of the whole titles.
int32_t sequelCompare(const std::string& a, const std::string& b);
// The library's ordering test: true when a goes before b.
bool compareTitles(const Game& a, const Game& b);

// What compareTitles reads of a game, computed once: sorting many games compares each of
// them many times, and building the sort form is the costly part.
struct TitleSortKey {
    std::string sortTitle;  // gameSortTitle
    SequelKey sequel;       // parseSequelKey(sortTitle)
    std::string discSet;    // trimmed discGroupIDString
    int32_t discPosition = 0;
    int32_t sortOrder = 0;
    double dateAdded = 0.0;
};

TitleSortKey titleSortKey(const Game& game);
// sequelCompare on already parsed titles.
int32_t sequelCompare(const std::string& a, const SequelKey& keyA, const std::string& b,
                      const SequelKey& keyB);
// compareTitles on precomputed keys.
bool compareTitles(const TitleSortKey& a, const TitleSortKey& b);

// Puts games into library order. The title order is not transitive in rare corner cases
// (titles of one prefix order by number, the others by natural text order), and std::sort can
// run off its range with such an order; this sorts on precomputed keys with a merge sort that
// stays in bounds whatever the comparisons say.
void sortByTitle(std::vector<Game>& games);
void sortByTitle(std::vector<const Game*>& games);

}  // namespace qn::titles
