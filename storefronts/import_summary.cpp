#include "storefronts/import_summary.h"

#include "foundation/log.h"
#include "storefronts/library_filter.h"

namespace qn::storefronts {

ImportSummary importAll() {
    // The storefront readers are not part of this build: say so wherever the import is reported
    // instead of claiming that nothing changed.
    ImportSummary summary;
    if (anyEnabled()) {
        summary.messages.push_back("Storefront import is not available in this version of Quarn yet");
        log("Storefront import skipped: not available in this build");
    }
    return summary;
}

std::vector<std::string> summaryLines(const ImportSummary& s) {
    std::vector<std::string> lines;
    if (s.imported != 0) lines.push_back("Imported " + std::to_string(s.imported) + " storefront game(s)");
    if (s.updated != 0) lines.push_back("Updated " + std::to_string(s.updated) + " storefront game(s)");
    if (s.removed != 0) {
        lines.push_back("Removed " + std::to_string(s.removed) + " storefront game(s) no longer installed or owned");
    }
    if (s.skippedBlocked != 0) {
        lines.push_back("Skipped " + std::to_string(s.skippedBlocked) + " blocked storefront game(s)");
    }
    lines.insert(lines.end(), s.messages.begin(), s.messages.end());
    return lines;
}

}  // namespace qn::storefronts
