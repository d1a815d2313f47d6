#pragma once
// Ranked game recommendations for the library's Discover section: the entries the user does not own
// and has not dismissed, scored by how well they fit the library, each with a one-line reason.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extras/recommendations.h"

namespace qn {
struct Store;
}

namespace qn::recs {

// What the library holds, by normalised title key.
struct OwnedIndex {
    std::map<std::string, std::string> titles;  // key to the display title of the first game with it
    std::set<std::string> played;               // keys of games played at least once
    std::set<int32_t> steamAppIds;
};

// The matching key of a title: lower case, without bracketed groups, edition words and "the",
// "&" as "and", and only a-z and 0-9 kept. May be empty.
std::string normalizeTitle(const std::string& title);

// The ranking for the store's library; also kept as the shown list. UI thread; takes the store's
// lock itself to read the games (a caller may hold it already: it is recursive).
std::vector<Suggestion> suggestionsFor(Store& store);
std::vector<Suggestion> rank(const std::vector<Recommendation>& entries, const OwnedIndex& owned,
                             const std::set<std::string>& dismissed);
// A copy of the shown suggestion with the id, or none.
std::optional<Suggestion> findSuggestion(const std::string& id);

}  // namespace qn::recs
