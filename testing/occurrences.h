#pragma once
// How often a text shows up in a drawn frame's text or a log.
#include <cstddef>
#include <string>

namespace qn::test {

inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace qn::test
