/*
 * Checks that parseJsonWithin gives the expected value or none, and that the readers of install
 * files stay cheap on deeply nested input. The first test compares each parsed value, written back
 * as compact text, with the text expected for it. The second feeds texts of nearly 16 MiB to four
 * readers and bounds how far the peak memory of the process rises.
 */
#include "storefronts/bounded_json.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "storefronts/install_manifests.h"
#include "storefronts/vdf.h"

namespace qn::storefronts {
namespace {

// Writes `depth` copies of `open`, then `inner`, then `depth` copies of `close`: depth 2 with "[",
// "" and "]" gives "[[]]". The result has no spaces, so it can serve as its own expected dump().
std::string nested(size_t depth, const char* open, const char* inner, const char* close) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(BoundedJson, ReadsWhatTheLibraryReadsUpToTheCap) {
    const std::string deepArrays = nested(kMaxJsonDepth, "[", "", "]");
    const std::string deepObjects = nested(kMaxJsonDepth, "{\"k\":", "0", "}");
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> value;  // compact; none: refused
    };
    const Case cases[] = {
        {"object", R"({"a": [1, -2, 3.5, "x", true, null], "b": {"c": {}}})",
         R"({"a":[1,-2,3.5,"x",true,null],"b":{"c":{}}})"},
        {"a repeated name: the last value wins", R"({"k": 1, "k": [2]})", R"({"k":[2]})"},
        {"scalar alone", R"( "text" )", R"("text")"},
        {"big unsigned", "18446744073709551615", "18446744073709551615"},
        {"arrays at the cap", deepArrays, deepArrays},
        {"objects at the cap", deepObjects, deepObjects},
        {"arrays past the cap", nested(kMaxJsonDepth + 1, "[", "", "]"), std::nullopt},
        {"objects past the cap", nested(kMaxJsonDepth + 1, "{\"k\":", "0", "}"), std::nullopt},
        {"text after the value", "{} x", std::nullopt},
        {"comment", "{} // note", std::nullopt},
        {"cut short", R"({"a": [1, 2)", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<nlohmann::json> value = parseJsonWithin(c.text);
        // ASSERT rather than EXPECT: past this line both sides agree, so *c.value below is never
        // read from an empty optional.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.name;
        if (value) {
            EXPECT_EQ(value->dump(), *c.value) << c.name;
        }
    }
    // With a cap of 1 the inner bracket finds one container already open and is refused; with a
    // cap of 2 it still fits.
    EXPECT_FALSE(parseJsonWithin("[[1]]", 1));
    EXPECT_TRUE(parseJsonWithin("[[1]]", 2));
}

// Files of nothing but opening brackets, as large as the install readers take: before the cap
// held while reading, 16 MiB of "[" took 1.3 GB and "{" in a manifest 550 MB.
TEST(BoundedJson, DeepFilesCostTheReadersLittleMoreThanTheirSize) {
    // The 64 bytes left free make room for the 13 characters of {"installed": put in front below,
    // so that text too stays under kMaxInstallFileBytes.
    const std::string brackets(kMaxInstallFileBytes - 64, '[');
    const std::string braces(kMaxInstallFileBytes - 64, '{');
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_TRUE(readLegendaryInstalled(brackets).empty());
    EXPECT_TRUE(readHeroicGogInstalled("{\"installed\":" + brackets).empty());
    EXPECT_FALSE(readEpicItem(brackets));
    EXPECT_EQ(parseVdf(braces).children.size(), 1u);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is a high-water mark, in KiB on Linux, so it also shows memory that a reader has
    // already freed. Both texts exist before the first reading and are not counted.
    const long risenMib = (after.ru_maxrss - before.ru_maxrss) / 1024;
    EXPECT_LT(risenMib, 64) << "MiB taken while reading 16 MiB files";
}

}  // namespace
}  // namespace qn::storefronts
