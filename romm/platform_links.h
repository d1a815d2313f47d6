#pragma once
// Links of RomM server platforms to configured emulators, kept in the "ROMM.PlatformLinks"
// setting (an object from platform id in decimal to emulator id). At most one emulator per
// platform; an emulator id is stored without checking that such an emulator exists.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qn::romm {

// Members whose name is no whole number or whose value is no string are ignored; of two names
// for one number ("07" and "7") the later in byte order wins.
std::map<int32_t, std::string> platformLinks();
// Writes the whole map back (an empty map as an empty object).
void savePlatformLinks(const std::map<int32_t, std::string>& links);
// The platform's emulator as a list of one, or an empty list.
std::vector<std::string> linkedEmulators(int32_t platformId);
// Links the platform to the first id when it is not empty, else removes the link; always saves.
void setLinkedEmulators(int32_t platformId, const std::vector<std::string>& emulatorIds);

}  // namespace qn::romm
