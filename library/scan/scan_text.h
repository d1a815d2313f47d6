#pragma once
// Text tests of the scanner, with fast paths for the common case. A scan runs them for every
// file and every game, so each one gives exactly what the general function gives (qn::toLower,
// fileExtension, qn::normalizePath, qn::pathKey) without its costly steps when the input
// allows: ASCII text needs no Unicode case mapping, and a path in normal form needs no
// rebuilding.
#include <string>
#include <string_view>

namespace qn::scanner {

// qn::toLower; emulator ids are matched by this key.
std::string lowerText(const std::string& text);
// fileExtension: lower case, without the dot; empty when the name has none.
std::string extensionOf(const std::string& path);

// Whether qn::normalizePath and qn::pathKey would return the path unchanged.
bool isNormalPath(const std::string& path);
std::string normalizedPath(const std::string& path);
std::string quickPathKey(const std::string& path);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF). File names on Linux are bytes; the library only stores text.
bool isValidUtf8(std::string_view text);

}  // namespace qn::scanner
