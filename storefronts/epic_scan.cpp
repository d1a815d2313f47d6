/*
 * Turns the install records that legendary and the Epic launcher leave on disk into StoreGame
 * records. scanEpic reads the legendary files first and the Wine prefixes after them, and passes
 * each parsed manifest through addGames to gameOf, which checks it against the disk. A PathMapping
 * goes along with the manifests and tells how the paths of that source are translated. The lookups
 * take the first match of a scan, so the order of the sources decides which of two records for one
 * app is found.
 */
#include "storefronts/epic_scan.h"

#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "storefronts/install_manifests.h"
#include "storefronts/install_paths.h"
#include "storefronts/wine_paths.h"

namespace qn::storefronts {
namespace {

// How paths of one source become Linux paths: legendary writes Linux paths, the Windows launcher
// in a Wine prefix writes Windows ones.
struct PathMapping {
    std::string winePrefix;            // empty for Linux paths
    // Borrowed, and must be set whenever winePrefix is, because map() uses it unchecked.
    WinePaths* winePaths = nullptr;    // the scan's, for a Wine prefix

    std::string map(const std::string& path) const {
        if (winePrefix.empty()) return normalizePath(path);
        return winePaths->resolve(winePrefix, path);
    }
};

// The record of one manifest, or none when it lacks its id, its files are gone or the launcher
// never finished installing them.
std::optional<StoreGame> gameOf(const EpicManifest& manifest, const PathMapping& paths) {
    if (manifest.appName.empty() || manifest.installLocation.empty()) return std::nullopt;
    if (manifest.incompleteInstall) return std::nullopt;
    // An empty result means the path has no Linux counterpart, for example on a drive the prefix
    // does not have.
    const std::string folder = paths.map(manifest.installLocation);
    if (folder.empty()) return std::nullopt;
    // Comes before the program is examined, because the containment check below is measured
    // against this folder.
    if (!plausibleInstallFolder(folder)) {
        log("Epic game " + manifest.appName + ": its install folder " + folder +
            " is the root or a folder of the system; it is not listed as installed");
        return std::nullopt;
    }
    std::string launchPath;
    if (!manifest.launchExecutable.empty()) {
        // legendary may keep the launcher's Windows separators in the relative part.
        const std::string program = paths.winePrefix.empty()
                                        ? paths.map(manifest.installLocation + "/" +
                                                    replaceAll(manifest.launchExecutable, "\\", "/"))
                                        : paths.map(manifest.installLocation + "\\" + manifest.launchExecutable);
        // A program outside the folder only leaves launchPath empty; the game itself can still be
        // listed with its folder.
        if (!program.empty() && !staysInside(program, folder)) {
            log("Epic game " + manifest.appName + ": its program \"" + manifest.launchExecutable +
                "\" lies outside its install folder " + folder + "; it is not started");
        } else if (!program.empty() && fileExists(program)) {
            launchPath = program;
        }
    }
    // Without a usable program the folder stands in for it, provided it exists; otherwise the game
    // is gone.
    if (launchPath.empty()) {
        if (!dirExists(folder)) return std::nullopt;
        launchPath = folder;
    }
    StoreGame game;
    game.store = Storefront::Epic;
    game.id = manifest.appName;
    // Needs the final launchPath: an untitled game is named after its program or, failing that,
    // its folder.
    game.title = manifest.displayName.empty() ? fileStem(launchPath) : manifest.displayName;
    game.installed = true;
    game.installPath = launchPath;
    // A Mac build installed for another computer is no Windows game.
    game.platforms = manifest.platform;
    return game;
}

void addGames(std::vector<StoreGame>& games, const std::vector<EpicManifest>& manifests, const PathMapping& paths) {
    for (const EpicManifest& manifest : manifests) {
        if (std::optional<StoreGame> game = gameOf(manifest, paths)) games.push_back(std::move(*game));
    }
}

}  // namespace

std::vector<std::string> legendaryFolders(const InstallRoots& roots) {
    return {
        joinPath(roots.configHome, "legendary"),
        joinPath(roots.configHome, "heroic/legendaryConfig/legendary"),
        joinPath(roots.home, ".var/app/com.heroicgameslauncher.hgl/config/heroic/legendaryConfig/legendary"),
    };
}

std::vector<StoreGame> scanEpic() {
    return scanEpic(InstallRoots::current());
}

std::vector<StoreGame> scanEpic(const InstallRoots& roots) {
    std::vector<StoreGame> games;
    // One resolver serves all prefixes and must outlive the mappings that point to it.
    WinePaths winePaths;
    for (const std::string& folder : legendaryFolders(roots)) {
        std::string text;
        // The empty mapping has no prefix, so the paths are taken as Linux paths.
        if (readInstallFile(joinPath(folder, "installed.json"), text)) addGames(games, readLegendaryInstalled(text), {});
    }
    for (const std::string& prefix : roots.winePrefixes) {
        const std::string manifests = joinPath(prefix, "drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests");
        for (const DirEntry& entry : listDirectory(manifests)) {
            // Lower-casing lets "B2.ITEM" through.
            if (entry.isDirectory || !endsWith(toLower(entry.name), ".item")) continue;
            std::string text;
            if (!readInstallFile(entry.path, text)) continue;
            // An unreadable manifest is skipped alone, and the scan goes on.
            if (std::optional<EpicManifest> manifest = readEpicItem(text)) addGames(games, {*manifest}, {prefix, &winePaths});
        }
    }
    return games;
}

std::optional<InstallLocation> findInstall(const std::vector<StoreGame>& games, const std::string& id) {
    for (const StoreGame& game : games) {
        // For a record whose launch path is its folder, the second member is the folder above:
        // "/Games/Foo" gives "/Games".
        if (game.id == id) return InstallLocation{game.installPath, parentPath(game.installPath)};
    }
    return std::nullopt;
}

std::optional<InstallLocation> findEpicInstall(const std::string& appName) {
    return findEpicInstall(InstallRoots::current(), appName);
}

std::optional<InstallLocation> findEpicInstall(const InstallRoots& roots, const std::string& appName) {
    // Scans the disk anew on each call, so the answer reflects its present state.
    return findInstall(scanEpic(roots), appName);
}

}  // namespace qn::storefronts
