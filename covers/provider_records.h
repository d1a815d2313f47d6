#pragma once
// One record per cover provider: everything the shared cover code needs to know of it. The
// scrape's fallback when ScreenScraper has no image, the cover search, the configured tests, the
// quota lines and the Cover Art and Metadata page each loop over the records in their order, so a
// provider is its own record file and one row of the table (provider_records.cpp). The records
// are constant and built on first use; any thread may read them.
#include <optional>
#include <string>
#include <vector>

#include "covers/provider_record.h"
#include "covers/providers.h"
#include "library/model/game.h"

namespace qn::covers {

// Every provider's record, in the order providers are asked, listed and shown.
const std::vector<const ProviderRecord*>& providerRecords();
// The provider's record; any other value reads as the last one.
const ProviderRecord& providerRecord(Provider provider);
// The check time of every provider that keeps one, in record order.
const std::vector<std::optional<double> Game::*>& checkTimes();

// Every provider in the order of the records; the same each when configured (as its record tests it).
const std::vector<Provider>& allProviders();
std::vector<Provider> configuredProviders();
// No configured provider is available (quotas.h; false when none is configured).
bool allProvidersBlocked();
// "Scrape stopped: " (or "Scrape not started: ") "every cover provider (...) has reached its API
// limit.", with the earliest resume time of the configured providers when one is recorded.
std::string allBlockedMessage(bool stopped);
// One sentence for each cause that kept a provider of the run from being asked (none of its requests
// got an answer) and for each provider that refused the user's login or key, in the order of the
// records: "SteamGridDB and TheGamesDB could not be reached: server name not found.",
// "IGDB rejected your key."; "" when every provider it asked answered.
std::string reachText(const RejectedProviders& run);
// "<names> could not be reached: <cause>." ("no answer" for an unknown cause).
std::string unreachedText(const std::vector<std::string>& names, const std::string& cause);

// What the user may save to have a provider, as the page and the search window say it: each
// provider's credential with its article, neighbours that want the same one sharing it ("a
// <name> login or an <name>, <name> or <name> key"). Made once, as the records are constant.
const std::string& credentialsText();
// The providers in the order a scrape asks them, as the page's opening sentence names them
// ("<name> (with your login), <name>, <name> and <name>"). Made once.
const std::string& askingOrderText();

}  // namespace qn::covers
