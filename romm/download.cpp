#include "romm/download.h"

#include "foundation/log.h"
#include "foundation/status.h"

namespace qn::romm {

// No RomM client is part of this build: a download never starts, and the user is told so
// instead of the game silently not starting.
void download(const std::string& gameId, bool) {
    log("RomM download not started for " + gameId + ": RomM downloads are not available in this build");
    pushStatus("Downloading games from ROMM is not available yet.");
}

bool isDownloading(const std::string&) { return false; }

double downloadProgress(const std::string&) { return -1.0; }

}  // namespace qn::romm
