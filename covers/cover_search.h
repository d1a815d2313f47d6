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

// Candidates of ScreenScraper (asked again without the system when it found nothing with it),
// IGDB (game covers and their regional covers), SteamGridDB (the Steam app's grids, then those of
// the first six games of a name search) and TheGamesDB, in that order, neither sorted nor
// de-duplicated. Providers without keys are skipped without a request; a blank query sends
// nothing. regionCode steers ScreenScraper's names and covers only.
std::vector<Match> searchCovers(const std::string& query, std::optional<int32_t> systemId,
                                const std::vector<std::string>& platformSlugs, const std::string& steamAppId,
                                const std::string& regionCode, std::vector<std::string>& messages);

}  // namespace qn::covers
