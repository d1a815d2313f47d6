/*
 * Runs isWebAddress over a table of accepted and refused links.
 */
#include "foundation/web_address.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsWithAHostAndNoBlanks) {
    struct Case {
        const char* link;
        bool web;
    };
    // The link with a leading blank fails at the scheme, as its first eight characters are "
    // https:/"; those with a blank or newline inside pass that test and fail in the character
    // loop.
    const Case cases[] = {
        {"https://www.gog.com/game/witcher", true},
        {"HTTP://example.com", true},
        {"http://192.168.1.5:8080/rom/12", true},
        {"", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"file:///usr/bin/xterm", false},
        {"/usr/bin/xterm", false},
        {"steam://rungameid/10", false},
        {"javascript:alert(1)", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--flag", false},
        {" https://example.com", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isWebAddress(c.link), c.web) << c.link;
}

}  // namespace
}  // namespace qn
