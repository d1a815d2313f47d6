// The test main's folders: a death test's child ends without returning from main, so the folders
// it makes are removed by its parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace qn::test {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

TEST(TestMain, ADeathTestChildMakesItsFoldersInOneItsParentRemoves) {
    // (The child runs the test from its start up to the statement: this holds in both.)
    const std::string parentFolder = environment("QUARN_TEST_CHILD_TMPDIR");
    ASSERT_TRUE(std::filesystem::is_directory(parentFolder)) << "\"" << parentFolder << "\"";

    // A fresh copy of this program runs the statement, and ends it as a crash would: no destructor.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TempDir left("quarn-left");
            writeTestFile(left.file("file"), "made by the child");
            const bool inParents = environment("TMPDIR") == parentFolder &&
                                   startsWith(environment("QUARN_DATA_DIR"), parentFolder + "/quarn-data-");
            std::_Exit(inParents ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // What the child left (its data folder, the test's) lies in the folder this process removes
    // when it ends, apart from this process's own data folder.
    EXPECT_FALSE(startsWith(environment("QUARN_DATA_DIR"), parentFolder + "/"));
    const std::vector<std::string> left = entriesBelow(parentFolder);
    const auto count = [&](const std::string& start) {
        return std::count_if(left.begin(), left.end(), [&](const std::string& e) { return startsWith(e, start); });
    };
    EXPECT_EQ(count("quarn-data-"), 1) << ::testing::PrintToString(left);
    EXPECT_EQ(count("quarn-left-"), 2) << ::testing::PrintToString(left);  // the folder and its file
}

}  // namespace
}  // namespace qn::test
