/*
 * Turns an import's counters into lines of text, passing over those that are zero, and puts the
 * messages after them in their given order.
 */
#include "storefronts/import_summary.h"

namespace qn::storefronts {

std::vector<std::string> summaryLines(const ImportSummary& s) {
    // Stays empty when nothing was counted and no message was left.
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
