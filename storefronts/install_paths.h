#pragma once
// The paths the store clients' files give inside a folder (Steam's "installdir" under its library,
// legendary's "executable" and GOG's play task under the game's install folder) come from files
// that anything able to write there can change: "../../../etc" or a link to "/bin/sh" would make
// the library show, open or start whatever they name. Such a path is used only when it stays inside
// its folder once its ".." and the links on its way are followed; otherwise it is unknown.
#include <string>

namespace qn::storefronts {

// Whether the path lies inside the folder (the folder itself does not count), with the links and
// ".." of the part of either that exists resolved, and the rest of it taken as written.
bool staysInside(const std::string& path, const std::string& folder);

}  // namespace qn::storefronts
