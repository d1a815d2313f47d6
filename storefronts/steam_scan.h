#pragma once
// The Steam games installed on this PC, read from the Steam client's own files without network
// access: the Steam folders, the libraries listed in each folder's "steamapps/libraryfolders.vdf"
// and the app manifests ("appmanifest_<id>.acf") in each library. Only reads; never throws.
#include <string>
#include <vector>

#include "storefronts/install_roots.h"
#include "storefronts/store_game.h"

namespace qn::storefronts {

// The Steam folders that exist among ~/.steam/steam, <XDG data>/Steam and the Flatpak client's
// ~/.var/app/com.valvesoftware.Steam/.local/share/Steam, each resolved to its real path (the
// first is usually a link to the second), without repeats, in that order.
std::vector<std::string> steamFolders(const InstallRoots& roots);

// The installed games in discovery order.
std::vector<StoreGame> scanSteam();
std::vector<StoreGame> scanSteam(const InstallRoots& roots);
// Reads the given Steam folders and their libraries.
std::vector<StoreGame> scanSteamFolders(const std::vector<std::string>& steamFolders);

// The game's tall library picture on Steam's content host, and its wide header picture (which
// every app has; the tall one is missing for some).
std::string steamCoverUrl(const std::string& appId);
std::string steamHeaderUrl(const std::string& appId);

}  // namespace qn::storefronts
