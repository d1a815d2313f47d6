#include "library/ui/lower_key.h"

#include <gtest/gtest.h>

#include "foundation/paths.h"
#include "foundation/text.h"

namespace qn {
namespace {

TEST(QuickKeys, AgreeWithTheGeneralForms) {
    for (const char* path : {"/roms/snes/Zelda.sfc", "relative/x", "/", "", " /a", "/a ", "/a/", "//a", "/a//b",
                             "/a/./b", "/a/../b", "./a", "../a", "/a/..", "/a/.", "/.hidden/..x/x..", "a", "/a/b/",
                             "/Ä/ö.sfc", "\t"}) {
        EXPECT_EQ(quickPathKey(path), pathKey(path)) << '"' << path << '"';
    }
    for (const char* text : {"", "ABC-def", "ÉTÉ", "Straße", "MiXeD 123", "\xff\xfe"}) {
        EXPECT_EQ(lowerKey(text), toLower(text)) << text;
    }
}

}  // namespace
}  // namespace qn
