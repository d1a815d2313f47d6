#pragma once
// Putting the computer to sleep.
#include <string>

namespace qn::platform {

// Asks the login manager (logind) to suspend the computer to memory, without asking the user and
// without forcing. Blocks until it answers. False with a reason when it is unreachable or refuses.
bool suspendComputer(std::string& error);

}  // namespace qn::platform
