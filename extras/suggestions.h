#pragma once
// Ranked game recommendations for the library's Discover section.
#include <string>
#include <vector>

namespace qn {
struct Store;
}

namespace qn::recs {

struct Suggestion {
    std::string id;
    std::string title;
    std::string store;  // store key, such as "gog"
    std::vector<std::string> tags;
    std::string blurb;
    std::string reason;
    double score = 0.0;
};

// The recommendations that are not owned and not dismissed, best first; also kept as the shown
// list. The caller holds the store lock.
std::vector<Suggestion> suggestionsFor(Store& store);
// The recommendation's cover URL, or "".
std::string coverUrl(const Suggestion& suggestion);

}  // namespace qn::recs
