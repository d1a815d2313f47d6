/*
 * Accepts a link by its scheme, a first host character and a scan of every byte.
 */
#include "foundation/web_address.h"

#include "foundation/text.h"

namespace qn {

bool isWebAddress(const std::string& link) {
    const std::string lower = toLower(link.substr(0, 8));
    size_t hostStart = 0;
    if (startsWith(lower, "https://")) {
        hostStart = 8;
    } else if (startsWith(lower, "http://")) {
        hostStart = 7;
    } else {
        return false;
    }
    if (hostStart >= link.size() || link[hostStart] == '/') return false;
    for (const char c : link) {
        // Without the cast, UTF-8 bytes would be negative where char is signed and be refused.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace qn
