#pragma once
// The search behind the "Search for Covers" window: every cover provider is asked in a fixed
// order and every candidate that carries an image is returned, with at most one message per
// provider that failed. Nothing is stored. Blocks for all requests: run it on a background job.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "covers/providers.h"

namespace qn::covers {

// Every provider's candidates, provider after provider in the order of their records (each
// provider's search part says what it adds), neither sorted nor de-duplicated, with at most one
// message per provider and what the requests learnt of the services in `reach`. Providers without
// their login or key are skipped without a request (ScreenScraper's client decides that for
// itself); a blank query sends nothing. regionCode steers ScreenScraper's names and covers only.
std::vector<Match> searchCovers(const std::string& query, std::optional<int32_t> systemId,
                                const std::vector<std::string>& platformSlugs, const std::string& steamAppId,
                                const std::string& regionCode, std::vector<std::string>& messages, Reach& reach);

}  // namespace qn::covers
