#pragma once
// The GOG games installed on this PC, without network access: GOG Galaxy's keys of installed games
// in each Wine prefix's "system.reg" (the 32-bit view first), then Heroic's install list (its own
// and its Flatpak's), then the game folders of minigalaxy; titles and programs come from the games'
// "goggame-<id>.info" files or, for native Linux games, their "gameinfo". Only reads; never throws.
#include <optional>
#include <string>
#include <vector>

#include "storefronts/epic_scan.h"
#include "storefronts/install_roots.h"
#include "storefronts/store_game.h"

namespace qn::storefronts {

// The folders in which Heroic keeps its GOG "installed.json", in the order they are read.
std::vector<std::string> heroicGogFolders(const InstallRoots& roots);

// minigalaxy's "install_dir" from <XDG config>/minigalaxy/config.json, else ~/GOG Games.
std::string minigalaxyFolder(const InstallRoots& roots);

// The installed games in discovery order; a game found twice is reported once, the first time.
std::vector<StoreGame> scanGog();
std::vector<StoreGame> scanGog(const InstallRoots& roots);

std::optional<InstallLocation> findGogInstall(const std::string& gameId);
std::optional<InstallLocation> findGogInstall(const InstallRoots& roots, const std::string& gameId);

}  // namespace qn::storefronts
