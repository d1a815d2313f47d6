/*
 * Runs the UTF-8 check over a table of valid and malformed byte strings; a failing row prints its
 * text.
 */
#include "library/scan/scan_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qn::scanner {
namespace {

TEST(ScanText, Utf8Validity) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The valid rows hold characters of one, two and four bytes.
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
