#pragma once
// The paths the store clients' files give inside a folder (Steam's "installdir" under its library,
// legendary's "executable" and GOG's play task under the game's install folder) come from files
// that anything able to write there can change: "../../../etc" or a link to "/bin/sh" would make
// the library show, open or start whatever they name. Such a path is used only when it stays inside
// its folder once its ".." and the links on its way are followed; otherwise it is unknown. Steam's
// game folder is judged as the manifest writes it instead: a game folder that is a link to another
// drive is a common setup, made by the user, not by the manifest. And the folder a store's files
// name as a game's install folder must be one: never the root or a folder of the system, however
// it is reached.
#include <string>

namespace qn::storefronts {

// Whether the path lies inside the folder (the folder itself does not count), with the links and
// ".." of the part of either that exists resolved, and the rest of it taken as written.
bool staysInside(const std::string& path, const std::string& folder);

// Whether a path a manifest gives below its folder stays below it as written: not empty, not
// absolute, and no part of it "." or "..".
bool descendsAsWritten(const std::string& path);

// Whether the folder can be a game's install folder: once its links are followed, it is not the
// root or a folder right under it (/home, /usr, /media, ...), nor inside a folder of the system
// (/usr, /etc, /bin, /proc, ...).
bool plausibleInstallFolder(const std::string& folder);

}  // namespace qn::storefronts
