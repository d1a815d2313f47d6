#include "extras/suggestions.h"

namespace qn::recs {

// The recommendations engine is not part of this build: there is nothing to recommend.
std::vector<Suggestion> suggestionsFor(Store&) {
    return {};
}

std::string coverUrl(const Suggestion&) {
    return {};
}

}  // namespace qn::recs
