#pragma once
// "quarn --selftest": checks behaviour across the program on this computer, without a window,
// the library database or the network.
#include <string>

namespace qn::selftest {

// Loads the settings and the emulator catalog, runs every check, writes "selftest.txt" to the
// data folder and prints a blank line, the report and where it was saved to standard output.
// Returns the number of failed checks.
int run();

// What run prints after the report is built: a blank line, the report, and where it was saved,
// or why it could not be (`saveError` not empty).
std::string consoleText(const std::string& reportText, const std::string& path, const std::string& saveError);

}  // namespace qn::selftest
