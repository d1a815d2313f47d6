/*
 * Checks how a cover address is taken apart and put together again. parseCoverAddress reads a
 * source with the media origin it is given, and the result goes either to cacheKey, which drops
 * the login pieces, or to downloadAddress, which puts the current login in their place. Both are
 * driven by tables of sources parsed against kTrusted. The last test covers originOf, which splits
 * an address into scheme, host and port and also builds the loopback origin of the first test.
 */
#include "covers/cover_addresses.h"

#include <gtest/gtest.h>

namespace qn::covers {
namespace {

// Written in the form originOf yields: scheme and host in lower case, and the port spelled out
// although 443 is the default of https.
const Origin kTrusted{"https", "screenscraper.fr", 443};

TEST(CoverAddresses, CacheKeysLoseTheLoginsOfScreenScraperAddresses) {
    struct Case {
        const char* source;
        const char* key;
    };
    // Login pieces go when "screenscraper" stands anywhere in the address, in the path or the
    // query too and in any case; images.example keeps its devid. Names are compared whole and
    // without regard to case, so DEVID goes and devidx stays. Empty pieces vanish, and the "?"
    // remains when nothing follows it.
    const Case cases[] = {
        {"https://images.example/cover.png", "https://images.example/cover.png"},
        {"https://images.example/c.png?devid=1&x=2", "https://images.example/c.png?devid=1&x=2"},
        {"https://neoclone.screenscraper.fr/api2/mediaJeu.php?devid=d&devpassword=p&softname=QuarnWin&ssid=u"
         "&sspassword=s&systemeid=1&jeuid=3&media=box-2D(us)",
         "https://neoclone.screenscraper.fr/api2/mediaJeu.php?systemeid=1&jeuid=3&media=box-2D(us)"},
        {"https://x.screenscraper.fr/m.php?DEVID=d&SsPassword=p&Output=json&jeuid=3&media=Box",
         "https://x.screenscraper.fr/m.php?jeuid=3&media=Box"},
        {"https://cdn.example/screenscraper/m.php?devid=1&a=2", "https://cdn.example/screenscraper/m.php?a=2"},
        {"https://cdn.example/m.php?from=ScreenScraper&ssid=1&a=2", "https://cdn.example/m.php?from=ScreenScraper&a=2"},
        {"https://screenscraper.fr/m.php?a=1&&b=2&", "https://screenscraper.fr/m.php?a=1&b=2"},
        {"https://screenscraper.fr/m.php?devid=1&softname&output=", "https://screenscraper.fr/m.php?"},
        {"https://screenscraper.fr/m.php?devidx=1&media=wheel", "https://screenscraper.fr/m.php?devidx=1&media=wheel"},
        // The trusted media origin is ScreenScraper's even when its name does not say so.
        {"https://mirror.screenscraper.fr/m?sspassword=1&a=2", "https://mirror.screenscraper.fr/m?a=2"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cacheKey(parseCoverAddress(c.source, kTrusted)), c.key) << c.source;

    // Nothing in this address names ScreenScraper, so the match with the origin passed in is what
    // drops devid. Port 8081 makes it another origin, and the same query stays whole.
    const Origin loopback = *originOf("http://127.0.0.1:8080");
    EXPECT_EQ(cacheKey(parseCoverAddress("http://127.0.0.1:8080/m?devid=1&a=2", loopback)),
              "http://127.0.0.1:8080/m?a=2");
    EXPECT_EQ(cacheKey(parseCoverAddress("http://127.0.0.1:8081/m?devid=1&a=2", loopback)),
              "http://127.0.0.1:8081/m?devid=1&a=2");
}

TEST(CoverAddresses, TheLoginsGoOnlyToTheTrustedMediaOrigin) {
    const ScreenScraperLogin login{"dev", "dev pw", "player", "p&w"};
    // The login pieces in the order they are sent, values percent-encoded: a bare "&" in "p&w"
    // would end the sspassword piece early. softname is not part of the login passed in;
    // downloadAddress adds it.
    const std::string withLogin = "devid=dev&devpassword=dev%20pw&softname=QuarnWin&ssid=player&sspassword=p%26w";
    struct Case {
        const char* source;
        bool rewritten;
    };
    const Case cases[] = {
        {"https://screenscraper.fr/api2/mediaJeu.php?devid=old&jeuid=3", true},
        {"https://neoclone.screenscraper.fr/api2/mediaJeu.php?devid=old&jeuid=3", true},
        {"https://NEOCLONE.ScreenScraper.fr:443/api2/mediaJeu.php?devid=old&jeuid=3", true},
        {"https://evilscreenscraper.fr/api2/mediaJeu.php?devid=old&jeuid=3", false},
        {"https://screenscraper.fr.evil.example/m.php?devid=old&jeuid=3", false},
        {"http://screenscraper.fr/api2/mediaJeu.php?devid=old&jeuid=3", false},  // not over https
        {"https://screenscraper.fr:8443/api2/mediaJeu.php?devid=old&jeuid=3", false},
        {"https://screenscraper.fr@evil.example/m.php?devid=old&jeuid=3", false},
        {"https://screenscraper.fr\\@evil.example/m.php?devid=old&jeuid=3", false},
        {"https://evil.example/screenscraper.fr/m.php?devid=old&jeuid=3", false},
        {"https://evil.example/m.php?next=https://screenscraper.fr/&devid=old", false},
        {"https://screenscraper.fr/api2/mediaJeu.php?jeuid=3", false},  // no login to refresh
        {"https://screenscraper.fr/medias/1/3/box.png", false},
        {"file:///screenscraper.fr/m.php?devid=old", false},
    };
    for (const Case& c : cases) {
        const std::string address = downloadAddress(parseCoverAddress(c.source, kTrusted), login);
        if (c.rewritten) {
            // The new login stands first in the query, hence the "?" before it; devid=old is gone
            // and jeuid=3 follows.
            EXPECT_NE(address.find("?" + withLogin + "&jeuid=3"), std::string::npos) << c.source << " -> " << address;
        } else {
            EXPECT_EQ(address, c.source);
        }
    }

    // The pieces that are no logins keep their order and text; a piece without "=" is sent as "name=".
    EXPECT_EQ(downloadAddress(
                  parseCoverAddress("https://screenscraper.fr/m.php?SSID=x&media=box-2D(us)&devid=a&&flag&Output=xml",
                                    kTrusted),
                  {"d", "", "", ""}),
              "https://screenscraper.fr/m.php?devid=d&devpassword=&softname=QuarnWin&media=box-2D(us)&flag=");
}

TEST(CoverAddresses, Origins) {
    struct Case {
        const char* address;
        const char* scheme;  // nullptr: none
        const char* host;
        int port;
    };
    // "?" and "#" end the host and port just as "/" does, and user info is cut off. An IPv6 host
    // keeps its brackets, and the colon after them starts the port. A port that is too large or
    // holds a letter, or an empty host, gives no origin at all.
    const Case cases[] = {
        {"https://Media.Example/x", "https", "media.example", 443},
        {"http://127.0.0.1:8080?x", "http", "127.0.0.1", 8080},
        {"http://user:pw@host.example:81#f", "http", "host.example", 81},
        {"https://[::1]:9000/x", "https", "[::1]", 9000},
        {"https://host:99999999/x", nullptr, "", 0},
        {"https://host:8a/x", nullptr, "", 0},
        {"https:///path", nullptr, "", 0},
        {"/local/path.png", nullptr, "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<Origin> origin = originOf(c.address);
        // ASSERT rather than EXPECT: an origin where none was expected would be compared with a
        // null scheme below.
        ASSERT_EQ(origin.has_value(), c.scheme != nullptr) << c.address;
        if (!origin) continue;
        EXPECT_EQ(origin->scheme, c.scheme);
        EXPECT_EQ(origin->host, c.host);
        EXPECT_EQ(origin->port, c.port);
    }
    EXPECT_FALSE(onTrustedOrigin("https://screenscraper.fr/x", Origin{}));
}

}  // namespace
}  // namespace qn::covers
