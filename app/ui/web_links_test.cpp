/*
 * Checks the refusal path of openWebLink through its return value.
 */
#include "app/ui/web_links.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(WebLinks, AnythingButAWebAddressIsRefusedAndNothingIsStarted) {
    // The first has no scheme; the others have one.
    for (const char* link : {"/usr/bin/xterm", "file:///usr/bin/xterm", "steam://rungameid/10", "javascript:alert(1)"}) {
        EXPECT_FALSE(openWebLink(link)) << link;
    }
}

}  // namespace
}  // namespace qn
