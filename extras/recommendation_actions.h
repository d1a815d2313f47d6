#pragma once
// What the library's Discover view does with a recommendation: find it among the shown ones, name
// its store, link to it, and hide it for good ("Library.Recommendations.Dismissed").
#include <cstddef>
#include <optional>
#include <string>

#include "extras/suggestions.h"

namespace qn::recs {

// The shown recommendation with the id, or none.
std::optional<Suggestion> findSuggestion(const std::string& id);
// "GOG", "Green Man Gaming", "Humble", "Fanatical", else the key itself.
std::string storeDisplayName(const std::string& storeKey);
// The store link of the recommendation; "" when none is known.
std::string linkFor(const Suggestion& suggestion);
// Whether the link of the recommendation's store may earn a commission.
bool hasAffiliateLink(const Suggestion& suggestion);

// Dismissed ids are kept sorted, without repeats; the setting is absent while none is dismissed.
void dismiss(const std::string& id);
size_t dismissedCount();
void resetDismissed();

}  // namespace qn::recs
