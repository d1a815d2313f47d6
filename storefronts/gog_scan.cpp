/*
 * Finds installed GOG games by reading local files in three passes: Wine registries, Heroic's
 * install lists and minigalaxy's game folder. Each pass turns its entries into folders, refuses
 * implausible ones, and works out a title and a launch path from the game's own files, with the
 * folder as the fallback for both. All passes share one GogScan, whose add keeps the first record
 * of an id, so the order of the calls in scanGog decides which source wins. findGogInstall runs
 * the same scan and picks one game from it.
 */
#include "storefronts/gog_scan.h"

#include <set>

#include <nlohmann/json.hpp>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "storefronts/install_manifests.h"
#include "storefronts/install_paths.h"
#include "storefronts/store_requests.h"
#include "storefronts/wine_paths.h"
#include "storefronts/wine_registry.h"

namespace qn::storefronts {
namespace {

// GOG Galaxy's key of installed games in its 32-bit view, then in the native one.
const char* const kGalaxyKeys[] = {"Software\\Wow6432Node\\GOG.com\\Games", "Software\\GOG.com\\Games"};

// Gives nothing both when the file cannot be read and when its text is not accepted; callers treat
// the two alike.
std::optional<GogInfo> infoFile(const std::string& folder, const std::string& gameId) {
    std::string text;
    if (!readInstallFile(joinPath(folder, "goggame-" + gameId + ".info"), text)) return std::nullopt;
    return readGogInfo(text);
}

// An add-on's info file names the game it belongs to.
bool isAddOn(const GogInfo& info, const std::string& gameId) {
    // Id 40 with root 10 is an add-on of game 10; id 30 with root 30 is a game itself. Without a
    // root id the entry counts as a game.
    return !info.rootGameId.empty() && info.rootGameId != gameId;
}

StoreGame makeGame(const std::string& id, const std::string& title, const std::string& launchPath,
                   const char* platform) {
    StoreGame game;
    game.store = Storefront::GOG;
    game.id = id;
    game.title = title;
    game.installed = true;
    // Holds the program or start script when one was found, and the game folder otherwise.
    game.installPath = launchPath;
    game.platforms = platform;
    return game;
}

// Lives for one scan. The passes add to the same list, so a game that an earlier pass found is not
// listed again by a later one.
class GogScan {
public:
    void galaxyInPrefix(const std::string& prefix) {
        const WineRegistry registry = WineRegistry::load(joinPath(prefix, "system.reg"));
        if (registry.empty()) return;
        for (const char* galaxyKey : kGalaxyKeys) {
            for (const std::string& subKey : registry.subKeys(galaxyKey)) {
                // The values are read by position, in the order of the names asked for: gameID,
                // path, exe, gameName. The references to path and exe stay valid because the
                // vector is not resized after this.
                std::vector<std::string> values =
                    registry.values(std::string(galaxyKey) + "\\" + subKey, {"gameID", "path", "exe", "gameName"});
                std::string gameId = std::move(values[0]);
                // The subkey's own name stands in for a missing "gameID".
                if (gameId.empty()) gameId = subKey;
                const std::string& path = values[1];
                const std::string& exe = values[2];
                std::string title = std::move(values[3]);
                // A folder the prefix cannot reach drops the game like a missing one.
                const std::string folder = path.empty() ? std::string() : winePaths_.resolve(prefix, path);
                if (folder.empty() || !plausible(folder, gameId)) continue;
                if (const std::optional<GogInfo> info = infoFile(folder, gameId)) {
                    if (isAddOn(*info, gameId)) continue;
                    // The registry's title comes first, then the info file's name, then the
                    // folder's name.
                    if (title.empty()) title = info->name;
                }
                if (title.empty()) title = fileName(folder);
                std::string launchPath = folder;
                if (!exe.empty()) {
                    const std::string program = winePaths_.resolveFile(prefix, exe);
                    // A program that is missing or lies outside the game folder is ignored, and
                    // the folder is reported in its place.
                    if (!program.empty() && staysInside(program, folder)) launchPath = program;
                }
                add(makeGame(gameId, title, launchPath, "windows"));
            }
        }
    }

    // Heroic's install list; the games' own files give their titles and programs.
    void heroic(const std::string& storeFolder) {
        std::string text;
        if (!readInstallFile(joinPath(storeFolder, "installed.json"), text)) return;
        for (const HeroicGogInstall& install : readHeroicGogInstalled(text)) {
            // A relative path has no known base here, so only absolute ones are taken.
            if (install.gameId.empty() || !startsWith(install.installPath, "/")) continue;
            // Also drops a trailing slash: "/games/Unepic/" would otherwise give fileName no last
            // part to use as a title.
            const std::string folder = normalizePath(install.installPath);
            if (!dirExists(folder)) continue;  // a game whose files are gone
            if (!plausible(folder, install.gameId)) continue;
            std::string title;
            std::string launchPath = folder;
            // Only "linux" entries use "gameinfo" and "start.sh". Every other platform looks for a
            // "goggame" file and, without one, is listed under its folder's name.
            if (install.platform == "linux") {
                if (const std::optional<GogGameinfo> info = gameinfoIn(folder)) title = info->title;
                launchPath = startScriptOr(folder);
            } else if (const std::optional<GogInfo> info = infoFile(folder, install.gameId)) {
                if (isAddOn(*info, install.gameId)) continue;
                title = info->name;
                launchPath = playPathOr(folder, *info);
            }
            add(makeGame(install.gameId, title.empty() ? fileName(folder) : title, launchPath, install.platform.c_str()));
        }
    }

    // There is no install list to read here, so each subfolder is a candidate. The Linux check
    // runs only when no Windows game was found, so a folder gives at most one game.
    void minigalaxy(const std::string& installFolder) {
        for (const DirEntry& entry : listDirectory(installFolder)) {
            if (!entry.isDirectory || !plausible(entry.path, entry.name)) continue;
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
            // "goggame-" has 8 characters and ".info" has 5: "goggame-100.info" is 16 long, which
            // leaves the 3 of "100". The prefix ends in "-" and the suffix has none, so the two
            // cannot overlap and the length cannot go below zero.
            const std::string fileId = name.substr(8, name.size() - 8 - 5);
            if (!isAllDigits(fileId)) continue;
            const std::optional<GogInfo> info = infoFile(folder, fileId);
            if (!info) continue;
            const std::string gameId = info->gameId.empty() ? fileId : info->gameId;
            // Goes on to the next file, since an add-on's info can lie beside that of the game
            // itself.
            if (isAddOn(*info, gameId)) continue;
            add(makeGame(gameId, info->name.empty() ? fileName(folder) : info->name, playPathOr(folder, *info),
                         "windows"));
            return true;
        }
        return false;
    }

    // A native Linux game: "gameinfo" and its start script.
    void linuxGameIn(const std::string& folder) {
        const std::optional<GogGameinfo> info = gameinfoIn(folder);
        if (info) add(makeGame(info->gameId, info->title, startScriptOr(folder), "linux"));
    }

    // The program the info file's primary play task names, when it is there; else the folder.
    static std::string playPathOr(const std::string& folder, const GogInfo& info) {
        if (info.playPath.empty()) return folder;
        // With play path "bin\game.exe" the result is "bin/game.exe" under the folder. The path is
        // normalised first so that staysInside judges its final form.
        const std::string program = normalizePath(joinPath(folder, replaceAll(info.playPath, "\\", "/")));
        return staysInside(program, folder) && fileExists(program) ? program : folder;
    }

    static std::optional<GogGameinfo> gameinfoIn(const std::string& folder) {
        std::string text;
        if (!readInstallFile(joinPath(folder, "gameinfo"), text)) return std::nullopt;
        return readGogGameinfo(text);
    }

    // A Linux installer's start script, when it is there; else the folder.
    static std::string startScriptOr(const std::string& folder) {
        const std::string script = joinPath(folder, "start.sh");
        return fileExists(script) ? script : folder;
    }

    // A folder named as a game's that is the root or a folder of the system (a link to "/" in
    // the games folder, a forged install list) lists no game.
    static bool plausible(const std::string& folder, const std::string& game) {
        if (plausibleInstallFolder(folder)) return true;
        log("GOG game " + game + ": its install folder " + folder + " is the root or a folder of the system; it is "
            "not listed");
        return false;
    }

    void add(StoreGame game) {
        // insert reports true only for a new id, so later duplicates are dropped whole and are not
        // merged into the first record. The id is copied into the set before the game is moved.
        if (seen_.insert(game.id).second) games.push_back(std::move(game));
    }

    // Ids of the games already listed, across all passes.
    std::set<std::string> seen_;
    WinePaths winePaths_;  // one for the whole scan: every folder on the keys' paths is listed once
};

}  // namespace

// The order matters: for an id in both lists, the record from the first folder is kept.
std::vector<std::string> heroicGogFolders(const InstallRoots& roots) {
    return {
        joinPath(roots.configHome, "heroic/gog_store"),
        joinPath(roots.home, ".var/app/com.heroicgameslauncher.hgl/config/heroic/gog_store"),
    };
}

std::string minigalaxyFolder(const InstallRoots& roots) {
    std::string text;
    if (readInstallFile(joinPath(roots.configHome, "minigalaxy/config.json"), text)) {
        const std::string folder = trim(textMember(parseJson(text).value_or(nlohmann::json()), "install_dir"));
        // An empty or relative "install_dir" is passed over, and the default folder below is used.
        if (startsWith(folder, "/")) return normalizePath(folder);
    }
    return joinPath(roots.home, "GOG Games");
}

std::vector<StoreGame> scanGog() {
    return scanGog(InstallRoots::current());
}

std::vector<StoreGame> scanGog(const InstallRoots& roots) {
    GogScan scan;
    // From here on the order is the precedence: Wine before Heroic, Heroic before minigalaxy.
    for (const std::string& prefix : roots.winePrefixes) scan.galaxyInPrefix(prefix);
    for (const std::string& folder : heroicGogFolders(roots)) scan.heroic(folder);
    scan.minigalaxy(minigalaxyFolder(roots));
    // The move has to be written out: games is a member of a local object, so a plain return would
    // copy it.
    return std::move(scan.games);
}

std::optional<InstallLocation> findGogInstall(const std::string& gameId) {
    return findGogInstall(InstallRoots::current(), gameId);
}

std::optional<InstallLocation> findGogInstall(const InstallRoots& roots, const std::string& gameId) {
    // Runs a full scan for each lookup, so the answer follows the same precedence as the list from
    // scanGog.
    return findInstall(scanGog(roots), gameId);
}

}  // namespace qn::storefronts
