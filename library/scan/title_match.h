#pragma once
// Whether a name that a cover or metadata service returned is the library's game, and the
// shorter names to try when the full title finds nothing. The comparisons are not symmetric:
// the first argument is the library side (title or query), the second the service's name.
// Every function is pure and may run on any thread.
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qn::titles {

// "the", "of", "a", "an", "and": words that never make two titles differ.
const std::set<std::string>& stopWords();

// A word with a letter that folds to no ASCII letter or digit: Cyrillic, Greek, kana, ...
bool isNonLatinWord(const std::string& word);
// Lower-cased words of at least two UTF-16 units.
std::set<std::string> wordSet(const std::string& text);
// numberToken of every lower-cased word.
std::set<std::string> numberSet(const std::string& text);
// The significant words: folded, apostrophes removed, numerals as digits, other words of at
// least two units that are not stop words.
std::set<std::string> matchWords(const std::string& text);
// Whether a subtitle of a (after its last ':' or after "vol. N -") occurs in b; both are
// expected lower-cased and trimmed.
bool subtitleFoundIn(const std::string& a, const std::string& b);
// Whether b names the same instalment as a, judged by sequel numbers and subtitles; part and
// volume numbers of a are exempt.
bool volumesAgree(const std::string& a, const std::string& b);
// Whether b is the game a names.
bool titlesMatch(const std::string& a, const std::string& b);
// The main title before " - " or ':' when it is substantial (two words or four letters).
std::optional<std::string> splitSubtitle(const std::string& title);
// Shorter names to try after the full title: the main title, then the first word.
std::vector<std::string> screenScraperQueries(const std::string& title);
// The words up to the last numeral or number word, when that is neither the first nor the
// last word: "Final Fantasy VII Remake Intergrade" -> "Final Fantasy VII".
std::optional<std::string> cutAfterSequelNumber(const std::string& title);

}  // namespace qn::titles
