/*
 * Builds the texts of store client files and places them in a temporary home folder. The text
 * functions depend on their arguments alone and also work without a StoreHome. Its methods resolve
 * names through path(), then create folders, files and links with folder(), write() and link(), on
 * which the store-specific methods are built. The state they share is home_, set once, and
 * prefixes_, which winePrefix() extends and roots() copies, so prefixes have to be made before the
 * roots are taken.
 */
#include "storefronts/test_support/store_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "foundation/text.h"
#include "testing/temp_dir.h"

namespace qn::test {
namespace {

// Backslashes are doubled before quotes are escaped. In the other order the backslash put before a
// quote would itself be doubled, and the quote would end the string early. The text C:\a"b becomes
// "C:\\a\"b".
std::string quoted(const std::string& text) {
    return "\"" + replaceAll(replaceAll(text, "\\", "\\\\"), "\"", "\\\"") + "\"";
}

}  // namespace

// An empty name or installDir leaves its line out, while appid and stateFlags are written even
// when empty. The values are not checked, so a test can pass flags that are not a number.
std::string appManifestText(const std::string& appId, const std::string& name, const std::string& stateFlags,
                            const std::string& installDir) {
    std::string text = "\"AppState\"\n{\n\t\"appid\"\t\t" + quoted(appId) + "\n\t\"Universe\"\t\t\"1\"\n";
    if (!name.empty()) text += "\t\"name\"\t\t" + quoted(name) + "\n";
    text += "\t\"StateFlags\"\t\t" + quoted(stateFlags) + "\n";
    if (!installDir.empty()) text += "\t\"installdir\"\t\t" + quoted(installDir) + "\n";
    text += "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
    return text;
}

// Libraries are keyed by position, "0", "1" and so on, and an empty list gives an empty block.
// Each library lists app 440 whatever manifests it really holds.
std::string libraryFoldersText(const std::vector<std::string>& libraries) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (size_t i = 0; i < libraries.size(); ++i) {
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t" + quoted(libraries[i]) +
                "\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"440\"\t\t\"1024\"\n\t\t}\n\t}\n";
    }
    return text + "}\n";
}

// Takes plain Windows paths: dump escapes them, so C:\Games appears as C:\\Games in the text.
// Escaping them beforehand would double the backslashes in the value that a reader gets.
std::string epicItemText(const std::string& appName, const std::string& installLocation,
                         const std::string& launchExecutable, const std::string& displayName, bool incompleteInstall) {
    nlohmann::json item = {{"FormatVersion", 0},
                           {"bIsIncompleteInstall", incompleteInstall},
                           {"LaunchCommand", ""},
                           {"LaunchExecutable", launchExecutable},
                           {"ManifestLocation", "C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests"},
                           {"bIsApplication", true},
                           {"bIsExecutable", true},
                           {"DisplayName", displayName},
                           {"InstallationGuid", "0123456789ABCDEF0123456789ABCDEF"},
                           {"InstallLocation", installLocation},
                           {"InstallSize", 1048576},
                           {"CatalogNamespace", "fn"},
                           {"AppName", appName},
                           {"AppVersionString", "1.0.0"}};
    return item.dump(4);
}

std::string legendaryInstalledText(const std::vector<LegendaryEntry>& entries) {
    // Starts as an object so that no entries give {} and not null.
    nlohmann::json installed = nlohmann::json::object();
    for (const LegendaryEntry& entry : entries) {
        nlohmann::json game = {{"app_name", entry.appName},
                               {"base_urls", nlohmann::json::array()},
                               {"can_run_offline", true},
                               {"egl_guid", ""},
                               {"executable", entry.executable},
                               {"install_path", entry.installPath},
                               {"install_size", 1048576},
                               {"install_tags", nlohmann::json::array()},
                               {"is_dlc", entry.isDlc},
                               {"launch_parameters", ""},
                               {"manifest_path", nullptr},
                               {"needs_verification", false},
                               {"prereq_info", nullptr},
                               {"requires_ot", false},
                               {"save_path", nullptr},
                               {"title", entry.title},
                               {"version", "1.0.0"}};
        if (!entry.platform.empty()) game["platform"] = entry.platform;
        // Keyed by app name, so of two entries with the same name the later one stays. The JSON
        // library sorts object keys, so the text does not follow the order of the entries.
        installed[entry.appName] = game;
    }
    return installed.dump(4);
}

// Unlike the legendary text this is a list: entries keep their order, and repeated app names all
// stay. No entries give an empty "installed" array.
std::string heroicGogInstalledText(const std::vector<HeroicGogEntry>& entries) {
    nlohmann::json installed = nlohmann::json::array();
    for (const HeroicGogEntry& entry : entries) {
        installed.push_back({{"platform", entry.platform},
                             {"executable", ""},
                             {"install_path", entry.installPath},
                             {"install_size", "1.2 GiB"},
                             {"is_dlc", entry.isDlc},
                             {"version", "1.0"},
                             {"appName", entry.appName},
                             {"installedDLCs", nlohmann::json::array()},
                             {"language", "en-US"},
                             {"versionEtag", "\"0a1b2c\""},
                             {"buildId", "56789012345678901"},
                             {"pinnedVersion", false}});
    }
    // The JSON library turns a braced list of pairs that start with a string into an object, here
    // one with the single member "installed".
    return nlohmann::json{{"installed", installed}}.dump(2);
}

// Escapes unit by unit after conversion from UTF-8, so é becomes \x00e9 and not two escapes for
// its two bytes.
std::string wineRegEscape(const std::string& text) {
    std::string out;
    for (char16_t unit : utf8ToWide(text)) {
        if (unit == u'\\' || unit == u'"') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit >= 0x20 && unit < 0x7f) {
            out += static_cast<char>(unit);
        } else {
            char buffer[8];
            // Padding to four digits keeps the end of the escape clear when a hexadecimal digit
            // follows: é1 gives \x00e91. The result takes six characters and a terminator, which
            // fits the buffer.
            snprintf(buffer, sizeof buffer, "\\x%04x", static_cast<unsigned>(unit));
            out += buffer;
        }
    }
    return out;
}

// Keys take names and paths with single backslashes, and wineRegEscape doubles them. Sub-key
// 1207658924 with wow64 set gives the section [Software\\Wow6432Node\\GOG.com\\Games\\1207658924].
std::string systemRegText(const std::vector<GalaxyKey>& keys) {
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
    text += "[Software\\\\Wine] 1700000000\n#time=1da0000000000000\n\"Version\"=\"win10\"\n\n";
    for (const GalaxyKey& key : keys) {
        const std::string path = std::string(key.wow64 ? "Software\\Wow6432Node" : "Software") + "\\GOG.com\\Games\\" +
                                 key.subKey;
        text += "[" + wineRegEscape(path) + "] 1700000000\n#time=1da0000000000000\n";
        // Written for each key, so a section exists and has values even when all optional fields
        // are empty, and a reader has to get past a value that is not a string.
        text += "\"dependsOn\"=\"\"\n\"DWORD\"=dword:00000001\n";
        if (!key.exe.empty()) text += "\"exe\"=\"" + wineRegEscape(key.exe) + "\"\n";
        if (!key.gameId.empty()) text += "\"gameID\"=\"" + wineRegEscape(key.gameId) + "\"\n";
        if (!key.gameName.empty()) text += "\"gameName\"=\"" + wineRegEscape(key.gameName) + "\"\n";
        if (!key.path.empty()) text += "\"path\"=\"" + wineRegEscape(key.path) + "\"\n";
        text += "\"uninstallCommand\"=str(2):\"%ProgramFiles%\\\\GOG\\\\unins000.exe\"\n\n";
    }
    return text;
}

std::string gogInfoText(const std::string& gameId, const std::string& name, const std::string& rootGameId,
                        const std::string& playPath) {
    nlohmann::json info = {{"gameId", gameId}, {"name", name}, {"language", "English"}, {"version", 1}};
    if (!rootGameId.empty()) info["rootGameId"] = rootGameId;
    info["playTasks"] = nlohmann::json::array();
    // The document task comes first in each text, so a reader that simply took the first task
    // would get manual.pdf. With an empty playPath it is the only task, which gives a game without
    // a program to start.
    info["playTasks"].push_back({{"category", "document"}, {"path", "manual.pdf"}, {"type", "FileTask"}});
    if (!playPath.empty()) {
        info["playTasks"].push_back({{"category", "game"}, {"isPrimary", true}, {"path", playPath}, {"type", "FileTask"}});
    }
    return info.dump(4);
}

// The format goes by line: title, version, an empty line, language, and the id on the fifth. A
// line break in the title would shift the others.
std::string gogGameinfoText(const std::string& title, const std::string& gameId) {
    return title + "\n2.0.0.1\n\nen-US\n" + gameId + "\n";
}

StoreHome::StoreHome() {
    // Has to come first, since canonical throws for a path that does not exist.
    std::filesystem::create_directories(root_.file("home"));
    // The real path, as the scans resolve links: expected paths then compare equal.
    home_ = std::filesystem::canonical(root_.file("home")).string();
}

// Absolute paths come back unchanged, so resolving twice does no harm, and a path returned by one
// method, such as winePrefix(), can be passed to another.
std::string StoreHome::path(const std::string& relative) const {
    return startsWith(relative, "/") ? relative : home_ + "/" + relative;
}

// Returns a snapshot: a prefix made later is missing from roots taken earlier. The list replaces
// whatever prefixes underHome() had set.
storefronts::InstallRoots StoreHome::roots() const {
    storefronts::InstallRoots roots = storefronts::InstallRoots::underHome(home_);
    roots.winePrefixes = prefixes_;
    return roots;
}

std::string StoreHome::write(const std::string& file, const std::string& text) {
    const std::string full = path(file);
    writeTestFile(full, text);
    return full;
}

std::string StoreHome::folder(const std::string& folderPath) {
    const std::string full = path(folderPath);
    std::filesystem::create_directories(full);
    return full;
}

// The target goes through path() too, so the link holds an absolute path, and the target need not
// exist. ASSERT_FALSE can only be used in a function returning void; it leaves this function, but
// the calling test code runs on.
void StoreHome::link(const std::string& linkPath, const std::string& target) {
    const std::string full = path(linkPath);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::error_code ec;
    std::filesystem::create_symlink(path(target), full, ec);
    ASSERT_FALSE(ec) << "could not link " << full << ": " << ec.message();
}

// Without installDir neither the install folder nor the "installdir" line is made. The file is
// appmanifest_440.acf for app 440 unless fileName is given, which lets the name and the id inside
// disagree.
std::string StoreHome::appManifest(const std::string& library, const std::string& appId, const std::string& name,
                                   const std::string& stateFlags, const std::string& installDir,
                                   const std::string& fileName) {
    if (!installDir.empty()) folder(path(library) + "/steamapps/common/" + installDir);
    const std::string file = fileName.empty() ? "appmanifest_" + appId + ".acf" : fileName;
    return write(path(library) + "/steamapps/" + file, appManifestText(appId, name, stateFlags, installDir));
}

// Only steamFolder is resolved under the home. The library paths go into the text as given, so
// pass them through path() first if they are relative.
void StoreHome::libraryFolders(const std::string& steamFolder, const std::vector<std::string>& libraries) {
    write(path(steamFolder) + "/steamapps/libraryfolders.vdf", libraryFoldersText(libraries));
}

std::string StoreHome::winePrefix(const std::string& relative) {
    const std::string prefix = folder(relative);
    folder(prefix + "/drive_c/windows");
    folder(prefix + "/dosdevices");
    std::error_code ec;
    // Made directly because link() would turn the relative target into an absolute one. The
    // dosdevices folder must already exist, as create_symlink makes no parent folders.
    std::filesystem::create_symlink("../drive_c", prefix + "/dosdevices/c:", ec);
    prefixes_.push_back(prefix);
    return prefix;
}

// The letter is used as given, so 'd' makes dosdevices/d:. A relative target is taken under the
// home, not under the prefix. Since winePrefix() has already made c:, linking 'c' there again
// fails the assertion in link().
void StoreHome::driveLink(const std::string& prefix, char letter, const std::string& target) {
    link(prefix + "/dosdevices/" + std::string(1, letter) + ":", target);
}

// The file name is used unchanged, so the caller supplies the extension.
std::string StoreHome::epicItem(const std::string& prefix, const std::string& fileName, const std::string& text) {
    return write(prefix + "/drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests/" + fileName, text);
}

// The text holds just the keys of this call, so pass all keys of a prefix together.
std::string StoreHome::systemReg(const std::string& prefix, const std::vector<GalaxyKey>& keys) {
    return write(prefix + "/system.reg", systemRegText(keys));
}

std::string StoreHome::minigalaxyWindowsGame(const std::string& installDir, const std::string& folderName,
                                             const std::string& gameId, const std::string& name,
                                             const std::string& playPath, const std::string& rootGameId) {
    const std::string gameFolder = folder(path(installDir) + "/" + folderName);
    // gogInfoText takes rootGameId before playPath, the reverse of this method's parameters. Both
    // are strings, so a swap would still compile. The program at playPath is named in the text but
    // not created.
    write(gameFolder + "/goggame-" + gameId + ".info", gogInfoText(gameId, name, rootGameId, playPath));
    return gameFolder;
}

// Takes the title before the id, while minigalaxyWindowsGame takes the id before the name.
std::string StoreHome::minigalaxyLinuxGame(const std::string& installDir, const std::string& folderName,
                                           const std::string& title, const std::string& gameId) {
    const std::string gameFolder = folder(path(installDir) + "/" + folderName);
    write(gameFolder + "/gameinfo", gogGameinfoText(title, gameId));
    write(gameFolder + "/start.sh", "#!/bin/bash\n");
    return gameFolder;
}

}  // namespace qn::test
