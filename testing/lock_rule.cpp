/*
 * Searches source files line by line for standard mutex types and returns one message per
 * offending line. plainLocks takes its paths from sourceFiles, drops test code and the exempt
 * headers, then matches the part of each line before "//". Exempt headers are compared by whole
 * path, so a file of the same name in another folder is still checked.
 */
#include "testing/lock_rule.h"

#include <algorithm>
#include <iterator>
#include <regex>
#include <sstream>

#include "testing/layering.h"
#include "testing/temp_dir.h"

namespace qn::test {

bool isTestCode(const std::string& file) {
    return file.ends_with("_test.cpp") || file.starts_with("testing/") || file.starts_with("bench/") ||
           file.find("test_support/") != std::string::npos || file.starts_with("live/") ||
           file.find("/live/") != std::string::npos;
}

std::vector<std::string> plainLocks(const std::string& root) {
    // The closing \b keeps longer names out: in std::mutex_like the underscore continues the word,
    // so nothing matches.
    static const std::regex plain(R"re(\bstd::(recursive_|timed_|recursive_timed_|shared_|shared_timed_)?mutex\b)re");
    std::vector<std::string> problems;
    for (const std::string& file : sourceFiles(root)) {
        if (isTestCode(file)) continue;
        if (std::find(std::begin(kCheckedLockHeaders), std::end(kCheckedLockHeaders), file) !=
            std::end(kCheckedLockHeaders)) {
            continue;
        }
        std::istringstream lines(readTestFile(root + "/" + file));
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number) {
            // Without a "//", find gives npos and substr keeps the whole line.
            const std::string code = line.substr(0, line.find("//"));
            std::smatch match;
            if (!std::regex_search(code, match, plain)) continue;
            problems.push_back(file + ":" + std::to_string(number) + ": a plain " + match[0].str() +
                               "; lock with qn::Mutex and qn::MutexLock (platform/mutex.h) and mark what it "
                               "guards with QN_GUARDED_BY");
        }
    }
    return problems;
}

}  // namespace qn::test
