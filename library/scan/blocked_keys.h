#pragma once
// The keys of the games the user removed and blocked, which a scan does not add again.
#include <set>
#include <string>

namespace qn::scanner {

// The "key" of every entry of the setting "Library.BlockedGames", as stored. Entries that are
// not objects with a text key are passed over.
std::set<std::string> readBlockedKeys();

}  // namespace qn::scanner
