#pragma once
// What the library's Discover view does with a recommendation: name its store, link to it (with the
// store's affiliate template), show its cover, and hide it for good
// ("Library.Recommendations.Dismissed").
#include <cstddef>
#include <set>
#include <string>

#include "extras/recommendations.h"

namespace qn::recs {

// "GOG", "Green Man Gaming", "Humble", "Fanatical", else the key itself.
std::string storeDisplayName(const std::string& storeKey);
// The template with "{url}" replaced by the URL percent-encoded and "{rawurl}" by the URL itself;
// the URL alone for an empty template.
std::string applyAffiliate(const std::string& linkTemplate, const std::string& url);
// The store link to open for the recommendation. Open it only as a web address: it comes from
// remote data.
std::string linkFor(const Recommendation& recommendation);
// Whether the recommendation's store has a non-empty link template (the link may earn a commission).
bool hasAffiliateLink(const Recommendation& recommendation);
// The recommendation's cover, else Steam's portrait image for its Steam id, else "".
std::string coverUrl(const Recommendation& recommendation);

// Dismissed ids are kept sorted, without repeats; the setting is absent while none is dismissed.
std::set<std::string> loadDismissed();
void dismiss(const std::string& id);
size_t dismissedCount();
void resetDismissed();

}  // namespace qn::recs
