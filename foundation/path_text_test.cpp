/*
 * Checks cleanPastedPath from end to end with a table of inputs and expected paths, covering
 * quotes, file URLs, the three variable forms, the home folder and text that must stay as written.
 */
#include "foundation/path_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "foundation/paths.h"
#include "platform/machine.h"

namespace qn {
namespace {

TEST(CleanPastedPath, UnquotesDecodesFileUrlsExpandsVariablesAndNormalises) {
    setenv("QN_PASTE_GAMES", "/data/games", 1);
    // Removed so that a value from the surrounding environment cannot change the case that expects
    // the reference to stay.
    unsetenv("QN_PASTE_UNSET");
    // Normalised because the result under test is too; a home folder with a trailing slash would
    // otherwise not match.
    const std::string home = normalizePath(platform::homeDirectory());
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"  \"/mnt/Games/SNES/\"  ", "/mnt/Games/SNES"},
        {"'/mnt/Games/SNES'", "/mnt/Games/SNES"},
        {"\"", "\""},  // one quote alone is no pair
        {"file:///mnt/Games/My%20SNES", "/mnt/Games/My SNES"},
        {"FILE:///mnt/caf%C3%A9/", "/mnt/caf\xC3\xA9"},
        {"file://localhost/mnt/x", "/mnt/x"},
        {"file:///mnt/100%", "/mnt/100%"},  // a lone percent sign stays
        {"%QN_PASTE_GAMES%/snes", "/data/games/snes"},
        {"$QN_PASTE_GAMES/snes", "/data/games/snes"},
        {"${QN_PASTE_GAMES}/snes", "/data/games/snes"},
        {"$QN_PASTE_UNSET/snes", "$QN_PASTE_UNSET/snes"},
        {"/mnt/a/./b/../c//", "/mnt/a/c"},
        {"~/Games", home + "/Games"},
        {"/mnt/~x", "/mnt/~x"},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanPastedPath(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace qn
