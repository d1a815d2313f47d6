#pragma once
// Ids compared ignoring letter case are compared by their lower-case forms. Lists of thousands of
// games build those forms once per id; plain ASCII ids, the usual case, skip the trip through UTF-16.
#include <string>

namespace qn {

// Equal to toLower(text) for every text.
std::string lowerKey(const std::string& text);

}  // namespace qn
