#pragma once
// Test support: a temporary home folder holding the files that the store clients leave on a PC
// (Steam folders, libraries and app manifests; legendary's installed.json; Wine prefixes with
// drive links, Epic ".item" manifests and GOG Galaxy keys in system.reg; minigalaxy game
// folders), and the texts of those files for tests that feed the readers directly.
#include <string>
#include <vector>

#include "storefronts/install_roots.h"
#include "testing/temp_dir.h"

namespace qn::test {

// One GOG Galaxy key of an installed game, written into system.reg.
struct GalaxyKey {
    bool wow64 = true;  // under Software\Wow6432Node (the 32-bit view)
    std::string subKey;
    std::string gameId;    // "" leaves the value out
    std::string path;      // Windows path of the install folder
    std::string exe;       // Windows path of the program
    std::string gameName;
};

// File texts as the store clients write them.
std::string appManifestText(const std::string& appId, const std::string& name, const std::string& stateFlags,
                            const std::string& installDir);
std::string libraryFoldersText(const std::vector<std::string>& libraries);
std::string epicItemText(const std::string& appName, const std::string& installLocation,
                         const std::string& launchExecutable, const std::string& displayName,
                         bool incompleteInstall = false);
// One legendary entry: {"app_name", "title", "install_path", "executable", "is_dlc", "platform"}
// among the other members legendary writes; an empty platform leaves the member out, as older
// versions did.
struct LegendaryEntry {
    std::string appName;
    std::string title;
    std::string installPath;
    std::string executable;
    bool isDlc = false;
    std::string platform = "Windows";
};
std::string legendaryInstalledText(const std::vector<LegendaryEntry>& entries);
// One entry of Heroic's GOG "installed.json": {"appName", "install_path", "platform", "is_dlc"}
// among the other members Heroic writes.
struct HeroicGogEntry {
    std::string appName;
    std::string installPath;
    std::string platform;  // "windows", "linux" or "osx"
    bool isDlc = false;
};
std::string heroicGogInstalledText(const std::vector<HeroicGogEntry>& entries);
std::string systemRegText(const std::vector<GalaxyKey>& keys);
// Wine's escaping of a registry string: \\, \" and \xHHHH for everything outside printable ASCII.
std::string wineRegEscape(const std::string& text);
std::string gogInfoText(const std::string& gameId, const std::string& name, const std::string& rootGameId,
                        const std::string& playPath);
std::string gogGameinfoText(const std::string& title, const std::string& gameId);

class StoreHome {
public:
    StoreHome();
    StoreHome(const StoreHome&) = delete;
    StoreHome& operator=(const StoreHome&) = delete;

    const std::string& home() const { return home_; }
    // home() + "/" + relative
    std::string path(const std::string& relative) const;
    // The roots of this home with the Wine prefixes made so far.
    storefronts::InstallRoots roots() const;

    // Writes a file (folders made as needed) and returns its path; relative paths are under home().
    std::string write(const std::string& path, const std::string& text);
    // Makes a folder and returns its path.
    std::string folder(const std::string& path);
    // A symbolic link at `link` naming `target` (both under home() when relative).
    void link(const std::string& link, const std::string& target);

    // Steam: a library's manifest, and its install folder under steamapps/common.
    std::string appManifest(const std::string& library, const std::string& appId, const std::string& name,
                            const std::string& stateFlags = "4", const std::string& installDir = "",
                            const std::string& fileName = "");
    void libraryFolders(const std::string& steamFolder, const std::vector<std::string>& libraries);

    // A Wine prefix with drive_c and the links "dosdevices/c:" -> ../drive_c; more drives through
    // driveLink. Added to roots().
    std::string winePrefix(const std::string& relative = ".wine");
    void driveLink(const std::string& prefix, char letter, const std::string& target);
    // <prefix>/drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/<fileName>
    std::string epicItem(const std::string& prefix, const std::string& fileName, const std::string& text);
    std::string systemReg(const std::string& prefix, const std::vector<GalaxyKey>& keys);

    // minigalaxy: a Windows game's folder with its info file, or a native game with gameinfo.
    std::string minigalaxyWindowsGame(const std::string& installDir, const std::string& folderName,
                                      const std::string& gameId, const std::string& name,
                                      const std::string& playPath, const std::string& rootGameId = "");
    std::string minigalaxyLinuxGame(const std::string& installDir, const std::string& folderName,
                                    const std::string& title, const std::string& gameId);

private:
    // Drive links only ever name folders inside it, so removing it touches nothing else.
    TempDir root_{"quarn-store-home"};
    std::string home_;
    std::vector<std::string> prefixes_;
};

}  // namespace qn::test
