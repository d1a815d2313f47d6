#pragma once
// Installing a downloaded ROM into the first game folder that takes it. Nothing already in a game
// folder is ever replaced or deleted: the ROM is put in place under a staging name first (see
// staging.h) and then moved to its own name only while that name is free. A single file that was
// downloaded into the folder is simply moved; another folder gets a copy. A ROM of several files
// arrives as an archive and is unpacked, with every entry kept inside, into a staging folder that
// then takes the ROM's name.
#include <string>
#include <vector>

#include "romm/download_rules.h"
#include "romm/staging.h"

namespace qn::romm {

struct InstallRequest {
    std::string download;                 // the downloaded file, inside candidates.front()
    std::string fileName;                 // the ROM's name in the game folder (checked usable)
    bool multipleFiles = false;           // the download is an archive to unpack
    std::vector<std::string> candidates;  // game folders in order of preference
    std::string storageMessage;           // the text for a folder that ran out of space
    FreeSpaceReader freeSpace;            // caps what an archive may unpack
};

struct InstallResult {
    std::string installedPath;  // the ROM's file or folder; empty when no folder took it
    std::string error;          // the last folder's reason, when none took it
};

// Tries the candidates in order. The download itself is left for the caller to remove (it is
// gone when it was moved into place).
InstallResult installRom(const InstallRequest& request);

}  // namespace qn::romm
