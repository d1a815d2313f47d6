#include "covers/cover_search.h"

#include "covers/provider_records.h"
#include "foundation/text.h"

namespace qn::covers {

std::vector<Match> searchCovers(const std::string& query, std::optional<int32_t> systemId,
                                const std::vector<std::string>& platformSlugs, const std::string& steamAppId,
                                const std::string& regionCode, std::vector<std::string>& messages, Reach& reach) {
    const std::string trimmed = trim(query);
    if (trimmed.empty()) return {};
    const CoverQuery asked{trimmed, systemId, platformSlugs, steamAppId, regionCode};
    std::vector<Match> candidates;
    for (const ProviderRecord* record : providerRecords()) {
        const CoverSearchPart& part = record->search;
        // A provider without its login or key is skipped without a request.
        if (!part.add || (!part.evenUnconfigured && !record->configured())) continue;
        std::string why;
        Reach provider;
        part.add(asked, candidates, provider, why);
        // Its one note names what kept it from being asked, in place of its own words for a failure.
        if (provider.nothingReached()) {
            why = unreachedText({providerName(record->provider)}, provider.cause);
        }
        reach.add(provider);
        if (!why.empty()) messages.push_back(std::move(why));
    }
    return candidates;
}

}  // namespace qn::covers
