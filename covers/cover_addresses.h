#pragma once
// How a cover address becomes a cache name and a download address. ScreenScraper media addresses
// carry the logins of the lookup that found them: the cache name is made without them, so a
// changed login keeps one file per cover, and the download puts in the logins of now, but only
// for the trusted media origin. The address is taken apart once (CoverAddress) for both. Pure
// functions; any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "covers/screenscraper_login.h"

namespace qn::covers {

// Whether a cover address from outside data may be fetched: it starts with "http://" or
// "https://" (byte-exact, as isLocalPath tells them apart). Anything else, a file path or another
// scheme, is no image.
bool isWebCoverAddress(const std::string& address);

// Scheme, host (both lower-cased) and port of an absolute address.
struct Origin {
    std::string scheme;
    std::string host;
    int port = 0;
};

// No value without "scheme://" and a host, or with a port that is not a number.
std::optional<Origin> originOf(const std::string& address);
// Same scheme and port, and the host is the trusted one or a sub-domain of it ("." + host).
bool onTrustedOrigin(const std::string& address, const Origin& trusted);

// A cover address taken apart once: what its cache name and its download address are made of.
struct CoverAddress {
    std::string source;  // as given
    size_t question = std::string::npos;  // where its query begins: its first "?"
    bool saysScreenScraper = false;  // "screenscraper", in any case
    bool saysDevId = false;  // "devid=", in any case
    bool onTrustedMedia = false;  // with a query, on the trusted media origin (onTrustedOrigin)
    // The query's pieces that are no login parameters (devid, devpassword, softname, ssid,
    // sspassword, output, any case), empty pieces dropped.
    std::vector<std::string> keptPieces;
};
CoverAddress parseCoverAddress(const std::string& source, const Origin& trustedMedia);

// The text whose SHA-1 names the cache file: the address, except that an address of
// ScreenScraper's (it says "screenscraper", or lies on the trusted media origin) with a query
// loses its login parameters and its empty pieces.
std::string cacheKey(const CoverAddress& address);

// Whether downloadAddress puts logins into the address.
bool carriesScreenScraperLogin(const CoverAddress& address);
// The address to fetch: on the trusted media origin, with a query naming "devid=", the query's
// login parameters are replaced by the given login; every other address is sent as it is.
std::string downloadAddress(const CoverAddress& address, const ScreenScraperLogin& login);

}  // namespace qn::covers
