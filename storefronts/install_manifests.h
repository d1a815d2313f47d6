#pragma once
// Readers of the small files that the store clients leave beside their installs: the Epic
// launcher's ".item" manifests, legendary's "installed.json", GOG's "goggame-<id>.info" and the
// "gameinfo" of a native Linux GOG game. Each reads text and never throws: text of the wrong shape
// gives fewer records, and a member of the wrong type reads as empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::storefronts {

// Install files larger than this are not store client data and are not read.
inline constexpr uint64_t kMaxInstallFileBytes = 16u * 1024u * 1024u;

// Reads the whole file when it is at most kMaxInstallFileBytes long.
bool readInstallFile(const std::string& path, std::string& out);

// One installed Epic game as a manifest describes it; all members trimmed.
struct EpicManifest {
    std::string appName;
    std::string installLocation;
    std::string launchExecutable;  // relative to the install location
    std::string displayName;
    std::string platform = "windows";  // the system of the installed build: "windows" or "mac"
    bool incompleteInstall = false;    // the launcher stopped before the game was whole
};

// An Epic launcher ".item" file: "AppName", "InstallLocation", "LaunchExecutable", "DisplayName"
// and "bIsIncompleteInstall".
std::optional<EpicManifest> readEpicItem(const std::string& text);
// legendary's "installed.json": an object keyed by app name whose entries hold "app_name",
// "title", "install_path", "executable" and "platform" ("Windows", "Win32" or "Mac"; missing in
// files of older versions, which installed only Windows builds); entries marked "is_dlc" true are
// add-ons and left out.
std::vector<EpicManifest> readLegendaryInstalled(const std::string& text);

// One GOG game installed by Heroic, as its "gog_store/installed.json" lists it; members trimmed.
struct HeroicGogInstall {
    std::string gameId;       // "appName"
    std::string installPath;  // "install_path", a Linux folder
    std::string platform;     // "windows", "linux" or "mac" (Heroic writes "osx")
};
// Heroic's GOG install list: an object whose "installed" array holds one object per install;
// entries marked "is_dlc" true are add-ons and left out.
std::vector<HeroicGogInstall> readHeroicGogInstalled(const std::string& text);

// A GOG "goggame-<id>.info" file.
struct GogInfo {
    std::string gameId;      // "gameId"
    std::string name;        // "name"
    std::string rootGameId;  // "rootGameId": another game's id for an add-on
    std::string playPath;    // "path" of the primary "playTasks" entry, relative to the game's folder
};
std::optional<GogInfo> readGogInfo(const std::string& text);

// The "gameinfo" file of a native Linux GOG game: the title on line 1, the game id on line 5.
struct GogGameinfo {
    std::string title;
    std::string gameId;
};
std::optional<GogGameinfo> readGogGameinfo(const std::string& text);

}  // namespace qn::storefronts
