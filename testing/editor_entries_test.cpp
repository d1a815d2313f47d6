// Editors read build/compile_commands.json (the compile-alone check writes an entry per source): every
// source of the tree has one, and each is the source's own command. The check parses the sources with a
// precompiled header of its own, built at other options than most targets use; an entry that named it
// would have an editor refuse the header and report errors in sources that have none.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "testing/layering.h"

namespace qn::test {
namespace {

TEST(EditorEntries, EverySourceHasAnEntryOfItsOwnCommand) {
#ifndef QUARN_COMPILE_COMMANDS
    GTEST_SKIP() << "this build has no compile-alone check (it needs clang and Ninja), so no entry per source";
#else
    std::ifstream in(QUARN_COMPILE_COMMANDS);
    ASSERT_TRUE(in) << "no " << QUARN_COMPILE_COMMANDS;
    const nlohmann::json entries = nlohmann::json::parse(in);
    const std::string root = std::string(QUARN_SOURCE_DIR) + "/";
    std::set<std::string> covered;
    for (const nlohmann::json& entry : entries) {
        const std::string file = entry.at("file").get<std::string>();
        const std::string command = entry.at("command").get<std::string>();
        EXPECT_EQ(command.find("-include-pch"), std::string::npos) << file << " is read with a precompiled header";
        if (file.starts_with(root)) covered.insert(file.substr(root.size()));
    }
    int sources = 0;
    for (const std::string& file : sourceFiles(QUARN_SOURCE_DIR)) {
        if (!file.ends_with(".cpp")) continue;
        ++sources;
        EXPECT_TRUE(covered.count(file)) << file << " has no entry";
    }
    EXPECT_GT(sources, 0);
#endif
}

}  // namespace
}  // namespace qn::test
