#pragma once
// Searching IGDB by title. IGDB takes only requests with an application token from Twitch's
// sign-in service, made from the client id and secret the user saved; the token is kept in
// memory (never stored) until shortly before it expires. Games requests of the whole process
// are paced 0.26 s apart, below IGDB's four per second. Any thread; blocks for the pacing wait,
// the exchanges and a retry wait, so it belongs on background jobs.
#include <optional>
#include <string>
#include <vector>

#include "covers/igdb_answers.h"
#include "covers/providers.h"

namespace qn::covers {

// The games IGDB finds for the title (at most 20, in its order), limited to the platform ids
// ("18,99") when given. No value on every failure, with one message in `why` (a 2xx answer that
// is no list fails without one and leaves both untouched) and its kind in `failure`: Refused when
// Twitch or IGDB refused the client id or secret, Unreachable when a request got no answer,
// NotAsked while IGDB is paused. Retries once with a fresh token after a refusal
// and once after a rate-limit answer; a second rate-limit answer pauses IGDB for 30 s.
std::optional<std::vector<IgdbGame>> searchIgdb(const std::string& title, const std::string& platformIds,
                                                LookupFailure& failure, std::string& why);

// Tests only: forgets the token and the pacing, as at the start of the process.
void forgetIgdbSessionForTesting();

}  // namespace qn::covers
