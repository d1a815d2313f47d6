/*
 * Takes a cover address apart once and builds two texts from the parts: a cache key without login
 * parameters and a download address with the current ones. The key is cleaned for anything that
 * looks like ScreenScraper's, whereas the login is added only after scheme, host and port have
 * been matched against the trusted origin. An address without a query passes through both
 * unchanged.
 */
#include "covers/cover_addresses.h"

#include <vector>

#include "foundation/text.h"

namespace qn::covers {
namespace {

bool isLoginParameter(const std::string& name) {
    const std::string lower = toLower(name);
    return lower == "devid" || lower == "devpassword" || lower == "softname" || lower == "ssid" ||
           lower == "sspassword" || lower == "output";
}

// Without "=" the find gives npos and the whole piece is the name.
std::string parameterName(const std::string& piece) { return piece.substr(0, piece.find('=')); }

// The query pieces after the first "?" that are not login parameters, empty pieces dropped.
std::vector<std::string> keptPieces(const std::string& source, size_t question) {
    std::vector<std::string> kept;
    for (std::string& piece : split(source.substr(question + 1), '&', false)) {
        if (!isLoginParameter(parameterName(piece))) kept.push_back(std::move(piece));
    }
    return kept;
}

}  // namespace

bool isWebCoverAddress(const std::string& address) {
    return startsWith(address, "http://") || startsWith(address, "https://");
}

std::optional<Origin> originOf(const std::string& address) {
    const size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0) return std::nullopt;
    Origin origin;
    origin.scheme = toLower(address.substr(0, schemeEnd));
    const size_t start = schemeEnd + 3;
    // The authority ends where the transport's own parser ends it, so both agree on the host.
    const size_t end = address.find_first_of("/?#", start);
    std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // "user:password@" in front of the host is no part of where the request goes.
    const size_t at = authority.rfind('@');
    // Cutting at the last "@" leaves the host even when the user part contains one itself.
    if (at != std::string::npos) authority.erase(0, at + 1);

    std::string port;
    // An IPv6 host has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8080" gives host "[::1]" and port 8080.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        origin.host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            port = authority.substr(close + 2);
        }
    } else {
        const size_t colon = authority.rfind(':');
        origin.host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    origin.host = toLower(origin.host);
    if (origin.host.empty()) return std::nullopt;
    if (port.empty()) {
        // Filling in the default port makes an address with ":443" equal to the same https address
        // without it; other schemes get 0.
        origin.port = origin.scheme == "https" ? 443 : origin.scheme == "http" ? 80 : 0;
    } else {
        // Five digits at most keep stoi within the range of int.
        if (port.size() > 5 || !isAllDigits(port)) return std::nullopt;
        origin.port = std::stoi(port);
    }
    return origin;
}

bool onTrustedOrigin(const std::string& address, const Origin& trusted) {
    const std::optional<Origin> origin = originOf(address);
    // With an empty trusted host the suffix below would be a lone ".", which a host ending in a
    // dot would match.
    if (!origin || trusted.host.empty()) return false;
    if (origin->scheme != trusted.scheme || origin->port != trusted.port) return false;
    // The added dot keeps the match on a label boundary: trusted "b.c" accepts "a.b.c" but not
    // "ab.c".
    return origin->host == trusted.host || endsWith(origin->host, "." + trusted.host);
}

CoverAddress parseCoverAddress(const std::string& source, const Origin& trustedMedia) {
    CoverAddress address;
    address.source = source;
    address.question = source.find('?');
    // Without a query there is nothing to take out or put in.
    if (address.question == std::string::npos) return address;
    const std::string lower = toLower(source);
    address.saysScreenScraper = lower.find("screenscraper") != std::string::npos;
    address.saysDevId = lower.find("devid=") != std::string::npos;
    address.onTrustedMedia = onTrustedOrigin(source, trustedMedia);
    address.keptPieces = keptPieces(source, address.question);
    return address;
}

std::string cacheKey(const CoverAddress& address) {
    if (address.question == std::string::npos) return address.source;
    if (!address.saysScreenScraper && !address.onTrustedMedia) return address.source;
    // The "?" stays even when no piece is left: "x?devid=1&a=2" becomes "x?a=2", and "x?devid=1"
    // becomes "x?".
    return address.source.substr(0, address.question + 1) + join(address.keptPieces, "&");
}

bool carriesScreenScraperLogin(const CoverAddress& address) {
    // The text "devid=" alone is not enough, since anyone can write it into an address; the origin
    // decides where the login may go.
    return address.question != std::string::npos && address.saysDevId && address.onTrustedMedia;
}

std::string downloadAddress(const CoverAddress& parsed, const ScreenScraperLogin& login) {
    if (!carriesScreenScraperLogin(parsed)) return parsed.source;
    // The current login comes first and the kept pieces follow in their old order, so
    // "?devid=1&m&x=2" ends in "&m=&x=2".
    std::string address = parsed.source.substr(0, parsed.question + 1) + screenScraperLoginQuery(login, false);
    for (const std::string& piece : parsed.keptPieces) {
        // A piece without "=" goes out as "name=".
        address += "&" + piece + (piece.find('=') == std::string::npos ? "=" : "");
    }
    return address;
}

}  // namespace qn::covers
