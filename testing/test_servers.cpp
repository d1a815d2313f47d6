/*
 * Builds the argument lists for running the script named by QUARN_TEST_SERVERS through the shell.
 */
#include "testing/test_servers.h"

namespace qn::test {

// 800, 600 and {":5"} end in the words "x", "800x600", ":5"; each entry of `where` stays one
// argument.
std::vector<std::string> xServerCommand(int width, int height, const std::vector<std::string>& where) {
    std::vector<std::string> words = {"/bin/sh", QUARN_TEST_SERVERS, "x",
                                      std::to_string(width) + "x" + std::to_string(height)};
    words.insert(words.end(), where.begin(), where.end());
    return words;
}

std::vector<std::string> soundServerCommand(const std::string& socket, const std::vector<std::string>& outputs) {
    std::vector<std::string> words = {"/bin/sh", QUARN_TEST_SERVERS, "sound", socket};
    words.insert(words.end(), outputs.begin(), outputs.end());
    return words;
}

}  // namespace qn::test
