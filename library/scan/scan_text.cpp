#include "library/scan/scan_text.h"

#include <algorithm>
#include <string_view>

#include "foundation/paths.h"
#include "foundation/text.h"

namespace qn::scanner {

std::string lowerText(const std::string& text) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return toLower(text);
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string extensionOf(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;  // as fileName does
    // Walk back from the end to the last dot of the last part.
    size_t dot = end;
    for (size_t i = end; i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/') break;
        if (c == '.') {
            dot = i - 1;
            break;
        }
    }
    if (dot == end || dot == 0 || path[dot - 1] == '/') return {};
    std::string extension = path.substr(dot + 1, end - dot - 1);
    for (char c : extension) {
        if (static_cast<unsigned char>(c) >= 0x80) return lowerText(extension);
    }
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

bool isNormalPath(const std::string& path) {
    const size_t n = path.size();
    if (n < 2 || static_cast<unsigned char>(path.front()) <= 0x20 || static_cast<unsigned char>(path.back()) <= 0x20 ||
        path.back() == '/') {
        return false;
    }
    // Every part between separators is non-empty and neither "." nor "..".
    for (size_t start = path[0] == '/' ? 1 : 0; start <= n;) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = n;
        const size_t length = end - start;
        if (length == 0 || (length == 1 && path[start] == '.') ||
            (length == 2 && path[start] == '.' && path[start + 1] == '.')) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string normalizedPath(const std::string& path) { return isNormalPath(path) ? path : normalizePath(path); }

std::string quickPathKey(const std::string& path) { return isNormalPath(path) ? path : pathKey(path); }

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            return false;
        }
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace qn::scanner
