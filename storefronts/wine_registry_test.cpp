/*
 * Parses registry text held in memory and compares what value() and subKeys() return with the
 * expected UTF-8 strings. One shared sample covers value types, escapes, case folding and
 * malformed lines. The other two tests build their own text, for the length limit and for
 * escaping.
 */
#include "storefronts/wine_registry.h"

#include <gtest/gtest.h>

#include "storefronts/test_support/store_home.h"

namespace qn::storefronts {
namespace {

// C++ halves the backslashes first, so the parser sees two between path parts where a lookup uses
// one. The Games section comes after its sub-keys, and GOG.com has no section of its own.
const char* const kText =
    "WINE REGISTRY Version 2\r\n"
    ";; All keys relative to \\\\Machine\r\n"
    "\r\n"
    "#arch=win64\r\n"
    "\"Stray\"=\"before any key\"\r\n"
    "[Software\\\\GOG.com\\\\Games\\\\1207658924] 1700000000\r\n"
    "#time=1da0000000000000\r\n"
    "\"gameName\"=\"Caf\\x00e9 \\\"Deluxe\\\" \\xd83c\\xdfae \\\\ end\"\r\n"
    "\"PATH\"=\"C:\\\\GOG Games\\\\Caf\\xe9\"\r\n"
    "\"expand\"=str(2):\"%ProgramFiles%\\\\GOG\"\r\n"
    "\"multi\"=str(7):\"a\\0b\\0\"\r\n"
    "\"number\"=dword:00000001\r\n"
    "\"binary\"=hex:01,02,\\\r\n"
    "  03,04\r\n"
    "@=\"the default\"\r\n"
    "\"broken\" \"no equals sign\"\r\n"
    "[Software\\\\GOG.com\\\\Games\\\\Alpha\\\\Deeper] 1700000000\r\n"
    "\"x\"=\"1\"\r\n"
    "[software\\\\gog.com\\\\games\\\\beta] 1700000000\r\n"
    "[Software\\\\GOG.com\\\\Games] 1700000000\r\n";

TEST(WineRegistry, ValuesKeysAndEscapes) {
    const WineRegistry registry = WineRegistry::parse(kText);
    const std::string key = "SOFTWARE\\gog.com\\GAMES\\1207658924";
    struct Case {
        const char* name;
        std::string expected;
    };
    // In gameName the pair \xd83c\xdfae is one character, U+1F3AE, expected as the four bytes f0
    // 9f 8e ae. "stray" is empty because its line precedes every section.
    const Case cases[] = {
        {"gameName", "Caf\xc3\xa9 \"Deluxe\" \xf0\x9f\x8e\xae \\ end"},
        {"path", "C:\\GOG Games\\Caf\xc3\xa9"},  // names ignore case; a short \x escape
        {"expand", "%ProgramFiles%\\GOG"},
        {"multi", ""},
        {"number", ""},
        {"binary", ""},
        {"", "the default"},
        {"broken", ""},
        {"stray", ""},
        {"missing", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(registry.value(key, c.name), c.expected) << c.name;
    EXPECT_EQ(registry.value("Software\\GOG.com\\Games\\Alpha\\Deeper", "X"), "1");
    EXPECT_EQ(registry.value("Software\\GOG.com", "gameName"), "");
    // Sub-keys in enumeration order, also those only named inside a longer path, as first written.
    EXPECT_EQ(registry.subKeys("software\\GOG.COM\\games"), (std::vector<std::string>{"1207658924", "Alpha", "beta"}));
    EXPECT_TRUE(registry.subKeys("Software\\Nobody").empty());
}

TEST(WineRegistry, LongTextsReadAsNone) {
    // 4095 bytes still read back whole; one more gives an empty string, not a shortened text.
    const std::string fits(4095, 'a');
    const std::string text = "[K]\n\"fits\"=\"" + fits + "\"\n\"long\"=\"" + std::string(4096, 'b') + "\"\n";
    const WineRegistry registry = WineRegistry::parse(text);
    EXPECT_EQ(registry.value("K", "fits"), fits);
    EXPECT_EQ(registry.value("K", "long"), "");
}

TEST(WineRegistry, EscapingRoundTrips) {
    // The trademark sign fits one UTF-16 unit and the last character needs a surrogate pair, so
    // both cases make the round trip.
    const std::string name = "Ünïcödé \"quoted\" back\\slash \xe2\x84\xa2 \xf0\x9f\x8e\xae";
    test::GalaxyKey key;
    key.subKey = "1";
    key.gameName = name;
    const WineRegistry registry = WineRegistry::parse(test::systemRegText({key}));
    EXPECT_EQ(registry.value("Software\\Wow6432Node\\GOG.com\\Games\\1", "gameName"), name);
}

}  // namespace
}  // namespace qn::storefronts
