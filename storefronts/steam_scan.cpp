#include "storefronts/steam_scan.h"

#include <set>

#include "foundation/endpoints.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "platform/files.h"
#include "storefronts/install_manifests.h"
#include "storefronts/install_paths.h"
#include "storefronts/vdf.h"

namespace qn::storefronts {
namespace {

// Steamworks Common Redistributables: a tool every Steam library holds, not a game.
constexpr const char* kRedistributablesAppId = "228980";
// The manifest flag of an app whose files are complete.
constexpr int kFullyInstalled = 4;

// The library folders one Steam folder knows: itself, then every "path" of the child blocks of
// "libraryfolders" in key order.
std::vector<std::string> libraryFolders(const std::string& steamFolder) {
    std::vector<std::string> libraries{steamFolder};
    std::string text;
    if (!readInstallFile(joinPath(steamFolder, "steamapps/libraryfolders.vdf"), text)) return libraries;
    const VdfNode root = parseVdf(text);
    const auto list = root.children.find("libraryfolders");
    if (list == root.children.end()) return libraries;
    for (const auto& [key, library] : list->second.children) {
        const auto path = library.values.find("path");
        if (path == library.values.end()) continue;
        const std::string folder = normalizePath(replaceAll(path->second, "\\\\", "\\"));
        if (!folder.empty()) libraries.push_back(folder);
    }
    return libraries;
}

// The game one manifest describes, when it is a complete install of an app with a valid id.
std::optional<StoreGame> readManifest(const std::string& library, const std::string& text) {
    const VdfNode root = parseVdf(text);
    const auto state = root.children.find("AppState");
    if (state == root.children.end()) return std::nullopt;
    const auto& values = state->second.values;
    auto valueOf = [&values](const char* key) -> const std::string* {
        const auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    };
    const std::string* appId = valueOf("appid");
    // A non-numeric id could not be started through Steam's URI.
    if (!appId || !isAllDigits(*appId) || *appId == kRedistributablesAppId) return std::nullopt;
    const std::string* flags = valueOf("StateFlags");
    const std::optional<int32_t> stateFlags = flags ? parseInt(*flags) : std::nullopt;
    if (!stateFlags || (*stateFlags & kFullyInstalled) == 0) return std::nullopt;
    StoreGame game;
    game.store = Storefront::Steam;
    game.id = *appId;
    const std::string* name = valueOf("name");
    game.title = name ? *name : "Steam app " + *appId;
    game.installed = true;
    if (const std::string* installDir = valueOf("installdir")) {
        // Judged as written: the folder may be a link the user made to another drive.
        const std::string folder = joinPath(joinPath(library, "steamapps/common"), *installDir);
        if (!descendsAsWritten(*installDir)) {
            log("Steam app " + *appId + ": its install folder \"" + *installDir + "\" lies outside its library " +
                library + "; it is not shown or opened");
        } else if (!plausibleInstallFolder(folder)) {
            log("Steam app " + *appId + ": its install folder " + folder +
                " leads to a folder of the system; it is not shown or opened");
        } else {
            game.installPath = folder;
        }
    }
    game.coverUrl = steamCoverUrl(*appId);
    game.platforms = "windows";
    return game;
}

bool isManifestName(const std::string& name) {
    return startsWith(name, "appmanifest_") && endsWith(toLower(name), ".acf");
}

// A library's identity: its real folder when it exists, so one folder reached through a link or
// written twice is read once.
std::string libraryKey(const std::string& library) {
    const std::optional<std::string> real = platform::resolvedPath(library);
    return pathKey(real ? *real : library);
}

}  // namespace

std::vector<std::string> steamFolders(const InstallRoots& roots) {
    const std::string candidates[] = {
        joinPath(roots.home, ".steam/steam"),
        joinPath(roots.dataHome, "Steam"),
        joinPath(roots.home, ".var/app/com.valvesoftware.Steam/.local/share/Steam"),
    };
    std::vector<std::string> folders;
    std::set<std::string> seen;
    for (const std::string& candidate : candidates) {
        const std::optional<std::string> real = platform::resolvedPath(candidate);
        if (!real || !dirExists(*real)) continue;
        if (seen.insert(pathKey(*real)).second) folders.push_back(*real);
    }
    return folders;
}

std::vector<StoreGame> scanSteam() {
    return scanSteam(InstallRoots::current());
}

std::vector<StoreGame> scanSteam(const InstallRoots& roots) {
    return scanSteamFolders(steamFolders(roots));
}

std::vector<StoreGame> scanSteamFolders(const std::vector<std::string>& steamFolders) {
    std::vector<StoreGame> games;
    std::set<std::string> seenLibraries;
    std::set<std::string> seenApps;
    for (const std::string& steamFolder : steamFolders) {
        for (const std::string& library : libraryFolders(steamFolder)) {
            if (!seenLibraries.insert(libraryKey(library)).second) continue;
            for (const DirEntry& entry : listDirectory(joinPath(library, "steamapps"))) {
                if (entry.isDirectory || !isManifestName(entry.name)) continue;
                std::string text;
                if (!readInstallFile(entry.path, text)) continue;
                std::optional<StoreGame> game = readManifest(library, text);
                // Only a manifest that yields a game claims its app id: a half-removed copy in
                // one library must not hide a complete one in another.
                if (!game || !seenApps.insert(game->id).second) continue;
                games.push_back(std::move(*game));
            }
        }
    }
    return games;
}

namespace {

std::string steamPicture(const std::string& appId, const char* file) {
    return endpoint("steam_cdn", "https://cdn.cloudflare.steamstatic.com") + "/steam/apps/" + appId + "/" + file;
}

}  // namespace

std::string steamCoverUrl(const std::string& appId) {
    return steamPicture(appId, "library_600x900_2x.jpg");
}

std::string steamHeaderUrl(const std::string& appId) {
    return steamPicture(appId, "header.jpg");
}

}  // namespace qn::storefronts
