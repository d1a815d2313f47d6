#pragma once
// Small text tests of the scanner.
#include <string>

namespace qn::scanner {

// Emulator ids are matched ignoring letter case; the scanner compares them by this key:
// qn::toLower of the id, without the Unicode round trip for ASCII ids (the usual GUID text).
std::string idKey(const std::string& id);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF). File names on Linux are bytes; the library only stores text.
bool isValidUtf8(const std::string& text);

}  // namespace qn::scanner
