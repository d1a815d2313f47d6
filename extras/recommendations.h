#pragma once
// Game recommendations: the list of recommended games with their store links and matching hints,
// one affiliate link template per store, and where the remote list lives. The data come from the
// seed built into the program, the cached copy of the last accepted remote list
// ("recommendations.json" in the data folder) and the remote list itself, fetched at most once a
// day in the background. Each accepted document replaces the data whole.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "extras/recommendation.h"

namespace qn::recs {

// The largest remote list accepted; the whole list is held in memory.
constexpr size_t kMaxRemoteListBytes = 2 * 1024 * 1024;
// The remote list is fetched again once the last accepted fetch is this old.
constexpr double kRefreshSeconds = 86400.0;

// Once, at start-up (UI thread): the remote list address from "Library.Recommendations.RemoteUrl",
// then the built-in seed, then the cache when it is readable.
void load();
// Once, right after load: starts fetching the remote list in the background when an address is
// known and the last accepted fetch is a day old. At most one check per run.
void refreshIfNeeded();
// Whether a fetch is due, given the time of the last accepted one (seconds since 1970).
bool refreshDue(double fetchedAt, double now);

// True when the document was accepted and replaced the data; a rejected one leaves them as they
// were (the reason goes to the log).
bool parseFile(std::string_view bytes);
// The string elements of the member's array, in order; empty for anything else.
std::vector<std::string> stringArray(const nlohmann::json& value, const char* member);
std::string cachePath();
// The body of the fetch job: an accepted answer replaces the data, goes to the cache file and
// stamps "Library.Recommendations.FetchedAt"; anything else changes nothing.
void fetchRemote(const std::string& url);

}  // namespace qn::recs
