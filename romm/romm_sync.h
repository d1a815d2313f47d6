#pragma once
// Synchronising the library with the RomM server: every server platform the user linked to an
// emulator is listed and applied to the library, links to platforms the server dropped go, and
// games whose emulator is no longer linked lose their RomM marks. Clearing removes every trace of
// RomM from the library. Both block: background jobs only (clearing also runs on the UI thread
// after the user confirmed it).
#include <string>
#include <vector>

#include "romm/records.h"

namespace qn::romm {

// The empty result at once when RomM is not set up or another pass runs.
SyncResult sync();
// One line per non-zero count, then the messages.
std::vector<std::string> summaryLines(const SyncResult& result);
// Deletes the server-only rows without a file and takes every RomM field off the other games;
// the number of games deleted or cleared. Does nothing and returns 0 while a sync runs.
int32_t clearSync();

}  // namespace qn::romm
