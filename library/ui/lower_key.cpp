#include "library/ui/lower_key.h"

#include "foundation/paths.h"
#include "foundation/text.h"

namespace qn {
namespace {

// Whether pathKey would hand the path back unchanged: nothing to trim, no empty, "." or ".."
// component and no separator at the end.
bool isPathKey(const std::string& path) {
    if (path.empty() || static_cast<unsigned char>(path.front()) <= 0x20 ||
        static_cast<unsigned char>(path.back()) <= 0x20 || path.back() == '/') {
        return false;
    }
    size_t start = path[0] == '/' ? 1 : 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const size_t length = end - start;
        if (length == 0) return false;
        if (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string lowerKey(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return toLower(text);
        if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte - 'A' + 'a');
    }
    return lower;
}

std::string quickPathKey(const std::string& path) {
    return isPathKey(path) ? path : pathKey(path);
}

}  // namespace qn
