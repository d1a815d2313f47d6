#pragma once
// Downloads of RomM-only games: a game the RomM server has but this PC has not is fetched into a
// game folder of its emulator before it can be played. Called on the UI thread.
#include <string>

namespace qn::romm {

// Returns at once. Starts downloading the game unless a download of it is already running; the
// download reports its progress and outcome itself, and with play set it starts the game after a
// successful download.
void download(const std::string& gameId, bool play);
// Whether a download of the game is running.
bool isDownloading(const std::string& gameId);
// The running download's progress from 0 to 1; -1 before the first report and without a download.
double downloadProgress(const std::string& gameId);

}  // namespace qn::romm
