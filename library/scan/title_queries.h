#pragma once
// Search queries from file names and titles: region, dump, size and version tags dropped,
// capitals and trailing articles tidied; the order-free title key; the best single query and
// every query worth trying for a game. Every function is pure and may run on any thread.
#include <map>
#include <string>
#include <vector>

namespace qn::titles {

// Words dropped from a query in its last step, lower case.
const std::vector<std::string>& stemTags();
// "ii" -> "2" ... "xiii" -> "13" (no "i", "xiv" or "xv").
const std::map<std::string, std::string>& keyNumerals();

// The text without leading and trailing white space.
std::u16string trimWide(const std::u16string& text);
// Erases open...close groups, leaving those that sit inside a word ("Mega(Man)X").
std::u16string removeBracketGroups(const std::u16string& text, char16_t open, char16_t close);
// Square groups, size tags, console title ids and every trailing bracket group removed,
// white space collapsed to single blanks.
std::string cleanStem(const std::string& text);
// The plain game name in a file stem or title: "Legend_of_Zelda,_The_(USA)_[!]" ->
// "The Legend of Zelda". Empty for a stem that is all tags.
std::string searchQueryFromStem(const std::string& stem);
// A key that ignores word order, case, accents, punctuation, articles, disc tags and the
// numerals ii to xiii: "Crash Bandicoot II" -> "2 bandicoot crash".
std::string titleKey(const std::string& name);
// Underscores, console title ids, long hexadecimal runs or a trailing version word.
bool looksLikeFileName(const std::string& query);
// The longer of the title's and the stem's queries, preferring those that do not look like
// file names; the title itself when both are empty.
std::string coverSearchQuery(const std::string& title, const std::string& stem);
// Stylised spellings under which services list a few titles (".hack//...", "Obscure", no "The").
std::vector<std::string> aliasVariants(const std::string& query);
// Every distinct query worth trying for a game, best first.
std::vector<std::string> searchCandidates(const std::string& title, const std::string& stem);

}  // namespace qn::titles
