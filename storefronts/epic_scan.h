#pragma once
// The Epic games installed on this PC, without network access: legendary's "installed.json" (its
// own, Heroic's copy and the Heroic Flatpak's), then the Epic launcher's ".item" manifests in each
// Wine prefix. Only reads; never throws.
#include <string>
#include <vector>

#include "storefronts/install_roots.h"
#include "storefronts/store_game.h"

namespace qn::storefronts {

// The folders in which a legendary "installed.json" may live, in the order they are read.
std::vector<std::string> legendaryFolders(const InstallRoots& roots);

// The installed games in discovery order; two manifests for one app give two records.
std::vector<StoreGame> scanEpic();
std::vector<StoreGame> scanEpic(const InstallRoots& roots);

// Where an installed game lives: the launch path of the scan and the folder that holds it.
struct InstallLocation {
    std::string launchPath;
    std::string folder;

    bool operator==(const InstallLocation&) const = default;
};

// The first installed record with exactly this app name; none when it is not installed.
std::optional<InstallLocation> findEpicInstall(const std::string& appName);
std::optional<InstallLocation> findEpicInstall(const InstallRoots& roots, const std::string& appName);

// The first record of the list with exactly this id.
std::optional<InstallLocation> findInstall(const std::vector<StoreGame>& games, const std::string& id);

}  // namespace qn::storefronts
