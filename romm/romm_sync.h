#pragma once
// What one synchronisation with the RomM server did, as the library screen reports it.
#include <cstdint>
#include <string>
#include <vector>

namespace qn::romm {

struct SyncResult {
    int32_t inRomm = 0;
    int32_t missing = 0;
    int32_t added = 0;
    int32_t removed = 0;
    int32_t skippedBlocked = 0;
    int32_t ignored = 0;
    std::vector<std::string> messages;
};

// Brings the library in line with the linked RomM platforms; the empty result when RomM is not set
// up or another pass runs. Blocking: background jobs only.
SyncResult sync();
// One line per non-zero count, then the messages.
std::vector<std::string> summaryLines(const SyncResult& result);

}  // namespace qn::romm
