#pragma once
// URL, form and Base64 encodings, hex and hashes. Raw bytes travel in std::string.
#include <string>
#include <utility>
#include <vector>

namespace qn {

std::string urlEncode(const std::string& text);
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);
std::string base64Encode(const std::string& bytes);
std::string base64Decode(const std::string& text);
std::string base64UrlDecode(const std::string& text);
std::string toHex(const std::string& bytes);
// algorithm: "SHA1", "SHA256" or "MD5"; an unknown algorithm gives an empty text.
std::string hashHex(const std::string& algorithm, const std::string& bytes);
std::string sha1Hex(const std::string& bytes);
std::string md5Hex(const std::string& bytes);

}  // namespace qn
