/*
 * Runs the guest's log once switched off and once switched on, and reads the file back to show
 * that the first leaves no trace and the second writes whole dated lines.
 */
#include "streaming/guest/guest_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "foundation/paths.h"

namespace qn::guest {
namespace {

TEST(GuestLog, WritesOnlyWhenAsked) {
    const std::string file = joinPath(dataFolder(), "quarn-guest.log");
    // A file left by an earlier run would fail the check that nothing was created.
    std::remove(file.c_str());
    startLog(false);
    log("dropped");
    EXPECT_FALSE(fileExists(file));
    EXPECT_EQ(logPath(), "");

    startLog(true);
    EXPECT_EQ(logPath(), file);
    log("Quarn Linux guest started");
    log("relay connected");
    std::string text;
    ASSERT_TRUE(readFile(file, text));
    EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Quarn Linux guest started\n"
                                                  "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d relay connected\n")))
        << text;
    startLog(false);
}

}  // namespace
}  // namespace qn::guest
