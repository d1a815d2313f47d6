/*
 * Lowers ASCII text byte by byte, and passes the whole original to toLower at the first byte of
 * 0x80 or above.
 */
#include "library/ui/lower_key.h"

#include "foundation/text.h"

namespace qn {

std::string lowerKey(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return toLower(text);
        if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte - 'A' + 'a');
    }
    return lower;
}

}  // namespace qn
