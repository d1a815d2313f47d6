#pragma once
// The volume of the computer's default sound output, as the volume keys change it.
#include <string>

namespace qn::platform {

// One step of a volume key (+1 up, -1 down): 5 % of full volume on the default output, never above
// 100 % and never below 0. False with a reason when no sound server can be reached.
bool stepOutputVolume(int direction, std::string& why);

}  // namespace qn::platform
