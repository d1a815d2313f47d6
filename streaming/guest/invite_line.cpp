#include "streaming/guest/invite_line.h"

#include "foundation/text.h"

namespace qn::guest {
namespace {

bool isInvisible(char32_t c) {
    return c == 0x00AD || c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF;
}

// The next code point of UTF-8 text at `at` (moved past it); a broken sequence counts as one
// byte of U+FFFD, so no byte is lost or read twice.
char32_t nextCodePoint(const std::string& text, size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        point = point << 6 | (next & 0x3F);
    }
    at += length;
    return point;
}

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

}  // namespace

std::optional<RemoteInvite> splitRelayAddress(const std::string& address) {
    const size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos) return std::nullopt;
    const std::string scheme = toLower(address.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    RemoteInvite endpoint;
    endpoint.https = scheme == "https";
    const size_t authorityStart = schemeEnd + 3;
    const size_t authorityEnd = address.find_first_of("/?#", authorityStart);
    std::string authority = address.substr(authorityStart, authorityEnd == std::string::npos
                                                               ? std::string::npos
                                                               : authorityEnd - authorityStart);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority;
    endpoint.port = endpoint.https ? 443 : 80;
    const size_t colon = authority.find(':');
    if (colon != std::string::npos) {
        host = authority.substr(0, colon);
        const std::string port = authority.substr(colon + 1);
        if (!port.empty()) {
            if (port.size() > 5 || !isAllDigits(port)) return std::nullopt;
            const int value = std::stoi(port);
            if (value < 1 || value > 65535) return std::nullopt;
            endpoint.port = static_cast<uint16_t>(value);
        }
    }
    if (host.empty() || host.size() > 255) return std::nullopt;
    for (const char c : host) {
        if (!isHostCharacter(c)) return std::nullopt;
    }
    endpoint.host = host;
    return endpoint;
}

bool looksLikeInviteLine(const std::string& text) {
    return toUpper(text).find("QUARN1") != std::string::npos || text.find("://") != std::string::npos;
}

std::vector<std::string> inviteTokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::string current;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        const char32_t point = nextCodePoint(text, at);
        if (isInvisible(point)) continue;
        if (isUnicodeSpace(point)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
            continue;
        }
        current.append(text, start, at - start);
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

std::optional<RemoteInvite> parseInviteLine(const std::string& text) {
    const std::vector<std::string> tokens = inviteTokens(text);
    if (tokens.size() < 2) return std::nullopt;
    size_t codeToken = 0;
    if (tokens.size() >= 3 && toUpper(tokens[0]) == "QUARN1") codeToken = 1;
    const size_t urlStart = codeToken + 1;
    if (tokens[urlStart].find("://") == std::string::npos) return std::nullopt;
    std::string url;
    for (size_t i = urlStart; i < tokens.size(); ++i) url += tokens[i];
    while (!url.empty() && url.back() == '/') url.pop_back();
    std::optional<RemoteInvite> invite = splitRelayAddress(url);
    if (!invite) return std::nullopt;
    invite->code = toUpper(tokens[codeToken]);
    if (invite->code.empty()) return std::nullopt;
    return invite;
}

std::string pastedAsOneLine(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace qn::guest
