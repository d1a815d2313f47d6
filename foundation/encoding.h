#pragma once
// URL, form and Base64 encodings, hex and hashes. Raw bytes travel in std::string.
#include <string>
#include <utility>
#include <vector>

namespace qn {

// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper-case); a space is "%20".
std::string urlEncode(const std::string& text);
// "%" and two hex digits become that byte; any other "%" stays as written. With plusIsSpace (a query
// or form value) "+" becomes a space.
std::string percentDecode(const std::string& text, bool plusIsSpace = false);
// name=value pairs joined by "&", both sides through urlEncode.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);
std::string base64Encode(const std::string& bytes);
// Never fails: every byte outside the alphabet ("=", blanks, line breaks, ...) is skipped.
std::string base64Decode(const std::string& text);
std::string base64UrlDecode(const std::string& text);
// The value of one hexadecimal digit, either case; -1 for any other character.
int hexDigitValue(char c);
// Two lower-case hex digits per byte.
std::string toHex(const std::string& bytes);
// algorithm: "SHA1", "SHA256" or "MD5"; an unknown algorithm gives an empty text.
std::string hashHex(const std::string& algorithm, const std::string& bytes);
std::string sha1Hex(const std::string& bytes);    // 40 hex digits
std::string sha256Hex(const std::string& bytes);  // 64 hex digits
std::string md5Hex(const std::string& bytes);     // 32 hex digits

}  // namespace qn
