#pragma once
// Downloads of RomM-only games: a game the RomM server has but this PC has not is fetched into a
// game folder of its emulator, its library row is pointed at the installed file or folder, and
// with "play" set the game starts afterwards. One job per game at a time; the job reports its
// progress here and its outcome in the status line or a "ROMM download failed" message.
#include <string>

#include "foundation/job_runner.h"
#include "romm/download_rules.h"

namespace qn::romm {

// UI thread. Returns at once. Starts downloading the game unless a download of it is already
// running; the job's handle, or an empty one when none was started.
JobHandle download(const std::string& gameId, bool play);
// Whether a download of the game is running.
bool isDownloading(const std::string& gameId);
// The running download's progress from 0 to 1; -1 before the size of the body is known, for a
// server that sends none, and without a download.
double downloadProgress(const std::string& gameId);

// The download job itself, on the calling thread (download() runs it as a background job). It
// never throws and never returns an error: everything goes to the user as described above.
void runDownload(const std::string& gameId, bool play);
// UI thread, after a download with "play": the library's Play of the game.
void playAfterDownload(const std::string& gameId);

// Where the jobs learn the free space of a game folder; an empty reader restores the system's.
void setFreeSpaceReader(FreeSpaceReader reader);

}  // namespace qn::romm
