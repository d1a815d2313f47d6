/*
 * Compares lowerKey with toLower on empty, plain, accented and mixed text, and on bytes that are
 * not valid UTF-8.
 */
#include "library/ui/lower_key.h"

#include <gtest/gtest.h>

#include "foundation/text.h"

namespace qn {
namespace {

TEST(QuickKeys, AgreeWithTheGeneralForms) {
    for (const char* text : {"", "ABC-def", "ÉTÉ", "Straße", "MiXeD 123", "\xff\xfe"}) {
        EXPECT_EQ(lowerKey(text), toLower(text)) << text;
    }
}

}  // namespace
}  // namespace qn
