#pragma once
// The user's RetroAchievements account: the user name (setting "RetroAchievements.Username") and
// web API key (keyring "retroachievements"/"apiKey"), both stored only after a successful sign-in,
// and the account summary of the last sign-in, kept in memory only. One sign-in runs at a time,
// on a background job; the page reads the results through copies.
#include <optional>
#include <string>

#include "extras/achievements_summary.h"

namespace qn::achievements {

std::string storedUsername();
// "" when no key is saved or the keyring cannot be asked. Asks the keyring every time.
std::string storedApiKey();
// Whether a key is saved: asks the keyring once, then follows this component's own writes. A keyring
// lookup is a round trip to another process, too slow for every frame of the page.
bool hasStoredApiKey();

bool isBusy();
// The last error for the page, "" when there is none.
std::string statusText();
std::optional<Summary> snapshot();

// UI thread. Trims both; an empty key falls back to the saved one. Ignored while a sign-in runs.
void connect(const std::string& user, const std::string& apiKey);
// UI thread. Forgets the user name, the key and the summary; a sign-in still running publishes nothing.
void signOut();

// The body of the sign-in job: asks for the summary and publishes it, unless a sign-out came since
// the sign-in of generation g started.
void fetchSummary(const std::string& user, const std::string& apiKey, int32_t generation);

}  // namespace qn::achievements
