#include "foundation/log.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/paths.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

TEST(Log, WebAddressesLoseTheirLoginsQueriesAndFragments) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"http GET https://api.example.com/v1/games?key=abc&sig=1: timeout", "http GET https://api.example.com/v1/games: timeout"},
        {"open https://user:pa55@host.example/path/x?y", "open https://host.example/path/x"},
        {"token in fragment http://h/cb#access_token=zzz end", "token in fragment http://h/cb end"},
        {"two \"https://a/?q=1\" and <https://b/c#d>", "two \"https://a/\" and <https://b/c>"},
        {"mail@host in a path https://h/a@b?c", "mail@host in a path https://h/a@b"},
        {"com.epicgames.launcher://apps/Sugar%3ACube?action=launch&silent=true",
         "com.epicgames.launcher://apps/Sugar%3ACube"},
        // Not web addresses: left alone.
        {"steam://rungameid/440", "steam://rungameid/440"},
        {"what? ://nothing?here", "what? ://nothing?here"},
        {"/home/sam/Games/Why?.sfc", "/home/sam/Games/Why?.sfc"},
    };
    for (const Case& c : cases) EXPECT_EQ(logSafeText(c.line), c.expected) << c.line;
}

TEST(Log, HiddenSecretsAreMaskedWhereverTheyAppear) {
    hideInLog("s3cr3t-t0ken");
    hideInLog("abc");  // too short to mask without garbling the log
    hideInLog("s3cr3t");  // part of the longer one, which is still masked whole
    EXPECT_EQ(logSafeText("Bearer s3cr3t-t0ken, again s3cr3t-t0ken; abc s3cr3t"), "Bearer ***, again ***; abc ***");
}

TEST(Log, LinesGoToStandardErrorAndTheLogFileWithTheirTime) {
    hideInLog("hunter2-pass");
    ::testing::internal::CaptureStderr();
    log("signed in with hunter2-pass at https://x/login?code=42");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Z signed in with *** at https://x/login\n"), std::string::npos) << err;
    std::string file;
    ASSERT_TRUE(readFile(logFilePath(), file));
    EXPECT_EQ(logFilePath(), dataFolder() + "/quarn.log");
    EXPECT_NE(file.find("Z signed in with *** at https://x/login\n"), std::string::npos);
    EXPECT_EQ(file.find("hunter2"), std::string::npos);
}

TEST(Log, TheFileRotatesAtItsLimitKeepingOnePreviousFile) {
    test::TempDir dir("quarn-log");
    const std::string path = dir.file("out.log");
    EXPECT_TRUE(appendToRotatingFile(path, "aaaa", 10));
    EXPECT_TRUE(appendToRotatingFile(path, "bbbb", 10));
    EXPECT_TRUE(appendToRotatingFile(path, "cccc", 10));  // would pass 10: the file moves aside
    EXPECT_TRUE(appendToRotatingFile(path, "dddddddddddd", 10));  // longer than the limit: alone in its file
    std::string now, previous;
    ASSERT_TRUE(readFile(path, now));
    ASSERT_TRUE(readFile(path + ".1", previous));
    EXPECT_EQ(now, "dddddddddddd");
    EXPECT_EQ(previous, "cccc");
    EXPECT_FALSE(appendToRotatingFile(dir.file("no such folder/out.log"), "x", 10));
}

}  // namespace
}  // namespace qn
