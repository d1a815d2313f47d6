#pragma once
// Starting one library game: through its storefront's client, through its emulator or as a PC
// program, after checking that what it needs is there. On success the game's last-played time
// is stored.
#include <chrono>
#include <string>

#include "emulators/launcher.h"

namespace qn {

// UI thread. The launch emulator id is the game's "Launch with" choice and may be empty.
// `settled` gets the user's error text, empty when the game was started, once, after the
// last-played time of a started game is stored: at once on this thread, except for an emulator
// game, whose program is first watched for quitting at once (for `quitWindow`) on a background
// job, which then calls it.
void launchGame(const std::string& gameId, const std::string& launchEmulatorId, StartSettled settled,
                std::chrono::milliseconds quitWindow = kQuitAtOnceWindow);

// The same, waiting until the start is settled: the user's error text, empty when the game was
// started.
std::string launchGame(const std::string& gameId, const std::string& launchEmulatorId);

}  // namespace qn
