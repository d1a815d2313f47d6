#include "romm/romm_sync.h"

#include "foundation/log.h"

namespace qn::romm {

SyncResult sync() {
    // No RomM client is part of this build, so no server can be set up: the pass does what it
    // does for an installation without RomM credentials.
    log("RomM sync skipped: RomM is not set up in this build");
    return {};
}

std::vector<std::string> summaryLines(const SyncResult& r) {
    std::vector<std::string> lines;
    if (static_cast<int64_t>(r.inRomm) + r.missing > 0) {
        lines.push_back("ROMM: " + std::to_string(r.inRomm) + " in ROMM, " + std::to_string(r.missing) + " missing");
    }
    if (r.added != 0) lines.push_back("Added " + std::to_string(r.added) + " game(s) not on this PC");
    if (r.removed != 0) lines.push_back("Removed " + std::to_string(r.removed) + " ROMM game(s) not on this PC");
    if (r.skippedBlocked != 0) {
        lines.push_back("Skipped " + std::to_string(r.skippedBlocked) + " blocked ROMM game(s)");
    }
    if (r.ignored != 0) {
        lines.push_back("Ignored " + std::to_string(r.ignored) + " hidden or non-game file(s) in ROMM");
    }
    lines.insert(lines.end(), r.messages.begin(), r.messages.end());
    return lines;
}

}  // namespace qn::romm
