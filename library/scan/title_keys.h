#pragma once
// The bottom layer of the title normaliser: words, the compact search form, exact keys,
// extension stripping that keeps title punctuation, region codes, display stems and the
// numeral vocabulary that sorting, matching and query building rest on.
// Every function is pure and may run on any thread.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/scan/title_text.h"

namespace qn::titles {

struct RegionTag {
    std::string tag;   // upper case, brackets included: "(USA)"
    std::string code;  // lower-case region code: "us"
};

// Searched in order; the first tag found in a name decides its region.
const std::vector<RegionTag>& regionTags();
// "i" -> "1" ... "xv" -> "15".
const std::map<std::string, std::string>& romanNumerals();
// Launch-URI prefixes of storefront games, lower case.
const std::vector<std::string>& storeUriPrefixes();

// Words in order: runs of word characters, case kept, duplicates kept.
std::vector<std::string> words(const std::string& text);
// Accent-folded, lower-cased words run together: "Pokémon: Red Version" -> "pokemonredversion".
std::string searchWords(const std::string& text);
// Drops a final ".ext" of 1 to 5 ASCII letters and digits (at least one letter); dots that
// belong to the title ("Dr. Mario", "Bros. 3", "v1.1") stay.
std::string strippingExtension(const std::string& name);
// Extension stripped, lower-cased, blanks collapsed: "Metroid Prime.ISO" -> "metroid prime".
std::string exactKey(const std::string& name);
// Region code of the first region tag found in the name, ignoring case; empty when none.
std::string regionCode(const std::string& name);
// A storefront launch URI rather than a file.
bool isStoreUri(const std::string& path);
// The file stem of a game path; a storefront game's title, whose path has no useful stem.
std::string displayStem(const std::string& path, const std::string& title);
// Joins brackets that sit inside a word: "Mega(Man)X" -> "MegaManX".
std::string joinInlineBrackets(const std::string& title);
// A Roman numeral i..xv as digits, a digit word as itself ("02" stays "02"), else no value.
std::optional<std::string> numberToken(const std::string& word);
// Blank-separated Roman numeral tokens i..xv written as digits; tokens joined by single blanks.
std::string romanToDigits(const std::string& text);

}  // namespace qn::titles
