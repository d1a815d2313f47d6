#pragma once
// The small text helpers with which the guest writes request bodies, relay messages and query
// strings, and reads JSON answers. The guest uses no JSON library: bodies are put together from
// fixed pieces and escaped values, and answers are searched as text, so the first occurrence of a
// quoted key wins wherever it stands (inside a nested object or a string value too).
#include <string>

namespace qn::guest {

// A query value: ASCII letters, digits and "-", ".", "_", "~" stay; every other byte becomes "%XX".
std::string urlEscape(const std::string& text);
// For use between the quotes of a JSON string: control bytes (0x00-0x1F) are dropped, '"' and '\'
// get a '\' before them, every other byte stays.
std::string escapeJson(const std::string& text);
// The number after the first '"key":' (no blank before the colon; blanks and tabs after it are
// skipped), read as atoi reads it and held within int; fallback when the pattern is absent.
int jsonInt(const std::string& json, const std::string& key, int fallback);
// The text between double quotes after the first '"key"' (any ':' and blanks after it skipped),
// without escape processing; empty when the key is absent or its value is not a string.
std::string jsonString(const std::string& json, const std::string& key);

}  // namespace qn::guest
