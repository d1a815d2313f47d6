#pragma once
// Where the store clients of this PC keep their install data: the user's home and XDG folders
// (Steam, legendary and its Flatpak twin, minigalaxy) and the Wine prefixes in which the Windows
// clients of Epic and GOG run. Every install scan takes these explicitly, so tests hand in a
// home of their own.
#include <string>
#include <vector>

namespace qn::storefronts {

struct InstallRoots {
    std::string home;
    std::string dataHome;    // $XDG_DATA_HOME, else home/.local/share
    std::string configHome;  // $XDG_CONFIG_HOME, else home/.config
    std::vector<std::string> winePrefixes;

    // From the environment and the setting "Storefronts.WinePrefixes".
    static InstallRoots current();
    // The XDG folders that follow from a home alone, and its ~/.wine.
    static InstallRoots underHome(const std::string& home);
};

// The setting "Storefronts.WinePrefixes" (an array of absolute folders); when it is not an array,
// $WINEPREFIX when set, then home/.wine. Repeats are dropped.
std::vector<std::string> winePrefixes(const std::string& home);

}  // namespace qn::storefronts
