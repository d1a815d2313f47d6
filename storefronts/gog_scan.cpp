#include "storefronts/gog_scan.h"

#include <set>

#include <nlohmann/json.hpp>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "storefronts/install_manifests.h"
#include "storefronts/store_requests.h"
#include "storefronts/wine_paths.h"
#include "storefronts/wine_registry.h"

namespace qn::storefronts {
namespace {

// GOG Galaxy's key of installed games in its 32-bit view, then in the native one.
const char* const kGalaxyKeys[] = {"Software\\Wow6432Node\\GOG.com\\Games", "Software\\GOG.com\\Games"};

std::optional<GogInfo> infoFile(const std::string& folder, const std::string& gameId) {
    std::string text;
    if (!readInstallFile(joinPath(folder, "goggame-" + gameId + ".info"), text)) return std::nullopt;
    return readGogInfo(text);
}

StoreGame makeGame(const std::string& id, const std::string& title, const std::string& launchPath,
                   const char* platform) {
    StoreGame game;
    game.store = Storefront::GOG;
    game.id = id;
    game.title = title;
    game.installed = true;
    game.installPath = launchPath;
    game.platforms = platform;
    return game;
}

class GogScan {
public:
    void galaxyInPrefix(const std::string& prefix) {
        const WineRegistry registry = WineRegistry::load(joinPath(prefix, "system.reg"));
        if (registry.empty()) return;
        for (const char* galaxyKey : kGalaxyKeys) {
            for (const std::string& subKey : registry.subKeys(galaxyKey)) {
                const std::string key = std::string(galaxyKey) + "\\" + subKey;
                std::string gameId = registry.value(key, "gameID");
                if (gameId.empty()) gameId = subKey;
                const std::string path = registry.value(key, "path");
                const std::string exe = registry.value(key, "exe");
                std::string title = registry.value(key, "gameName");
                // A folder the prefix cannot reach drops the game like a missing one.
                const std::string folder = path.empty() ? std::string() : winePath(prefix, path);
                if (folder.empty()) continue;
                if (const std::optional<GogInfo> info = infoFile(folder, gameId)) {
                    if (!info->rootGameId.empty() && info->rootGameId != gameId) continue;  // an add-on
                    if (title.empty()) title = info->name;
                }
                if (title.empty()) title = fileName(folder);
                std::string launchPath = folder;
                if (!exe.empty()) {
                    const std::string program = winePath(prefix, exe);
                    if (!program.empty() && fileExists(program)) launchPath = program;
                }
                add(makeGame(gameId, title, launchPath, "windows"));
            }
        }
    }

    void minigalaxy(const std::string& installFolder) {
        for (const DirEntry& entry : listDirectory(installFolder)) {
            if (!entry.isDirectory) continue;
            if (!windowsGameIn(entry.path)) linuxGameIn(entry.path);
        }
    }

    std::vector<StoreGame> games;

private:
    // A game installed from GOG's Windows installer: its own info file.
    bool windowsGameIn(const std::string& folder) {
        for (const DirEntry& file : listDirectory(folder)) {
            const std::string& name = file.name;
            if (file.isDirectory || !startsWith(name, "goggame-") || !endsWith(name, ".info")) continue;
            const std::string fileId = name.substr(8, name.size() - 8 - 5);
            if (!isAllDigits(fileId)) continue;
            const std::optional<GogInfo> info = infoFile(folder, fileId);
            if (!info) continue;
            const std::string gameId = info->gameId.empty() ? fileId : info->gameId;
            if (!info->rootGameId.empty() && info->rootGameId != gameId) continue;  // an add-on
            std::string launchPath = folder;
            if (!info->playPath.empty()) {
                const std::string program = normalizePath(joinPath(folder, replaceAll(info->playPath, "\\", "/")));
                if (fileExists(program)) launchPath = program;
            }
            add(makeGame(gameId, info->name.empty() ? fileName(folder) : info->name, launchPath, "windows"));
            return true;
        }
        return false;
    }

    // A native Linux game: "gameinfo" and its start script.
    void linuxGameIn(const std::string& folder) {
        std::string text;
        if (!readInstallFile(joinPath(folder, "gameinfo"), text)) return;
        const std::optional<GogGameinfo> info = readGogGameinfo(text);
        if (!info) return;
        const std::string script = joinPath(folder, "start.sh");
        add(makeGame(info->gameId, info->title, fileExists(script) ? script : folder, "linux"));
    }

    void add(StoreGame game) {
        if (seen_.insert(game.id).second) games.push_back(std::move(game));
    }

    std::set<std::string> seen_;
};

}  // namespace

std::string minigalaxyFolder(const InstallRoots& roots) {
    std::string text;
    if (readInstallFile(joinPath(roots.configHome, "minigalaxy/config.json"), text)) {
        const std::string folder = trim(textMember(parseJson(text).value_or(nlohmann::json()), "install_dir"));
        if (startsWith(folder, "/")) return normalizePath(folder);
    }
    return joinPath(roots.home, "GOG Games");
}

std::vector<StoreGame> scanGog() {
    return scanGog(InstallRoots::current());
}

std::vector<StoreGame> scanGog(const InstallRoots& roots) {
    GogScan scan;
    for (const std::string& prefix : roots.winePrefixes) scan.galaxyInPrefix(prefix);
    scan.minigalaxy(minigalaxyFolder(roots));
    return std::move(scan.games);
}

std::optional<InstallLocation> findGogInstall(const std::string& gameId) {
    return findGogInstall(InstallRoots::current(), gameId);
}

std::optional<InstallLocation> findGogInstall(const InstallRoots& roots, const std::string& gameId) {
    return findInstall(scanGog(roots), gameId);
}

}  // namespace qn::storefronts
