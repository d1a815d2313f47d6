#pragma once
// Which systems (Windows, Mac, Linux) store games run on, asked of the stores' public web services
// for the Steam and GOG games that have no platform list yet; the library's Windows-only filter
// reads the answers. After every import one check walks those games one request at a time with a
// pause between requests (the stores limit how fast they may be asked) and publishes how many are
// still waiting. Never holds the store lock during a request or a pause. Blocking: background jobs;
// the job's cancel ends the check between two games and cuts a request or a pause short.
#include <optional>
#include <string>

#include "library/model/model_tables.h"
#include "storefronts/sleeper.h"

namespace qn::storefronts {

// The platform list of the game ("windows", "windows,mac", ... or "" when the store names none of
// the three); none when the store did not say, for Epic and for an id that is not all digits
// (no request then). Never throws.
std::optional<std::string> fetchPlatforms(Storefront store, const std::string& storeGameId);

// Asks for every Steam and GOG game of the library (Store::instance()) that has a store id and no
// platform list, in library order, and stores each answer. Returns at once while an earlier check
// still has games waiting. Pauses 1500 ms before each Steam request and 300 ms before each GOG
// request, none before the first.
void runPlatformChecks(const Sleeper& sleep = sleepMilliseconds);

// Games of the running check not asked yet; 0 when no check runs. Any thread.
int platformChecksPending();

}  // namespace qn::storefronts
