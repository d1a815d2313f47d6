#pragma once
// What one storefront import did, as the library screen reports it.
#include <cstdint>
#include <string>
#include <vector>

namespace qn::storefronts {

struct ImportSummary {
    int32_t imported = 0;
    int32_t updated = 0;
    int32_t removed = 0;
    int32_t skippedBlocked = 0;
    std::vector<std::string> messages;
};

// One line per non-zero counter, then the messages.
std::vector<std::string> summaryLines(const ImportSummary& summary);

}  // namespace qn::storefronts
