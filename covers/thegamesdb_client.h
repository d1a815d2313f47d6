#pragma once
// Searching TheGamesDB by game name with the user's API key. Each answer reports the monthly
// allowance left, which goes into the quota store; a used-up allowance pauses the provider
// until it refreshes. Any thread; one request per search, blocking for it.
#include <optional>
#include <string>
#include <vector>

#include "covers/providers.h"
#include "covers/thegamesdb_answers.h"

namespace qn::covers {

// The games TheGamesDB finds for the name, filtered by the platform ids ("4,5") when given, with
// their platform names when includePlatforms. No value on every failure, with its kind in
// `failure` and a message in `why` (an answer saying the allowance is used up fails without one);
// an empty list when the service found nothing. Nothing is sent without a key or while paused
// (NotAsked).
std::optional<std::vector<TgdbGame>> searchTheGamesDb(const std::string& name, const std::string& platformIds,
                                                      bool includePlatforms, LookupFailure& failure,
                                                      std::string& why);

}  // namespace qn::covers
