/*
 * Compares a lower-case word with the text at one position, byte by byte.
 */
#include "library/scan/scan_text.h"

#include <cstddef>

namespace qn::scanner {

bool hasWordAt(std::string_view text, size_t at, std::string_view lowerWord) {
    // In this order of tests the subtraction cannot wrap below zero.
    if (at > text.size() || text.size() - at < lowerWord.size()) return false;
    for (size_t i = 0; i < lowerWord.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i]) return false;
    }
    return true;
}

}  // namespace qn::scanner
