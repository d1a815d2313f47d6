#include "streaming/guest/json_text.h"

#include <climits>

namespace qn::guest {

std::string urlEscape(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                          b == '-' || b == '.' || b == '_' || b == '~';
        if (keep) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

std::string escapeJson(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

int jsonInt(const std::string& json, const std::string& key, int fallback) {
    const size_t found = json.find('"' + key + "\":");
    if (found == std::string::npos) return fallback;
    size_t at = found + key.size() + 3;
    // atoi skips every white-space character; the blanks and tabs come first anyway.
    while (at < json.size() && (json[at] == ' ' || json[at] == '\t' || json[at] == '\n' || json[at] == '\r' ||
                                json[at] == '\v' || json[at] == '\f'))
        ++at;
    bool negative = false;
    if (at < json.size() && (json[at] == '+' || json[at] == '-')) negative = json[at++] == '-';
    long long value = 0;
    for (; at < json.size() && json[at] >= '0' && json[at] <= '9'; ++at) {
        value = value * 10 + (json[at] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

std::string jsonString(const std::string& json, const std::string& key) {
    const size_t found = json.find('"' + key + '"');
    if (found == std::string::npos) return {};
    size_t at = found + key.size() + 2;
    while (at < json.size() && (json[at] == ':' || json[at] == ' ')) ++at;
    if (at >= json.size() || json[at] != '"') return {};
    const size_t end = json.find('"', at + 1);
    return json.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

}  // namespace qn::guest
