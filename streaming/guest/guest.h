#pragma once
// The streaming guest: the "--guest" program mode that joins a host as a player.
#include <string>

namespace qn::guest {

// Runs the whole guest mode on the calling thread and returns the process exit code. A non-empty
// join text (an address or an invite line) starts a join at once; a seat from 1 to 8 is preselected;
// logToFile switches on its log file.
int run(const std::string& joinText, unsigned seat, bool logToFile);

}  // namespace qn::guest
