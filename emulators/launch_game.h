#pragma once
// Starting one library game: through its storefront's client, through its emulator or as a PC
// program, after checking that what it needs is there. On success the game's last-played time
// is stored.
#include <string>

namespace qn {

// UI thread. The launch emulator id is the game's "Launch with" choice and may be empty. Returns
// the user's error text; empty when the game was started.
std::string launchGame(const std::string& gameId, const std::string& launchEmulatorId);

}  // namespace qn
