#pragma once
// Sending one ScreenScraper request: the address with the logins, the provider's pause and daily
// counts in the quota store, refusal statuses turned into pauses, and messages for the user.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "covers/providers.h"

namespace qn::covers {

// The API base + "/api2/" + endpointFile + "?devid=..&devpassword=..&softname=QuarnWin&output=json"
// with "&ssid=" and "&sspassword=" when the user's login is set; the endpoint's own parameters
// follow.
std::string screenScraperUrl(const std::string& endpointFile);

// Sends the request and returns the parsed answer; no value, with its kind in `failure` and a
// message in `why`, when ScreenScraper is not configured or paused (NotAsked: nothing is sent),
// could not be reached (Unreachable), refused or failed the request, or answered something that is
// not JSON (Failed). Any thread; blocks for the exchange.
std::optional<nlohmann::json> screenScraperGet(const std::string& url, LookupFailure& failure, std::string& why);

}  // namespace qn::covers
