#include "library/scan/scan_text.h"

#include <gtest/gtest.h>

#include "foundation/paths.h"
#include "foundation/text.h"

namespace qn::scanner {
namespace {

// The fast forms must give what the general functions give, for every kind of input.
TEST(ScanText, FastFormsAgreeWithTheGeneralFunctions) {
    const char* paths[] = {
        "/roms/Super Mario World (USA).SFC", "/roms/.hidden", "/roms/archive.tar.GZ", "/roms/no extension",
        "/roms/folder/", "/roms//double/x.nes", "/roms/./x.nes", "/roms/a/../x.nes", " /roms/x.nes ", "relative/x.nes",
        "x", "/", "", ".", "..", "/roms/Pokémon Édition.GBA", "/roms/ÅNGSTRÖM.ÄBC", "/roms/name.", "/roms/.x.y",
        "/roms/dir.d/file", "/roms/x.nes/",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(lowerText(path), toLower(path));
        EXPECT_EQ(extensionOf(path), fileExtension(path));
        EXPECT_EQ(quickPathKey(path), pathKey(path));
        EXPECT_EQ(normalizedPath(path), normalizePath(path));
    }
    EXPECT_TRUE(isNormalPath("/roms/x.nes"));
    EXPECT_FALSE(isNormalPath("/roms/x.nes/"));
}

TEST(ScanText, Utf8Validity) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"Pok\xC3\xA9mon", true},
        {"\xF0\x9F\x8E\xAE game", true},
        {"Caf\xE9", false},           // Latin-1
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE2\x82", false},          // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace qn::scanner
