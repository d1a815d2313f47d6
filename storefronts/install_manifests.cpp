/*
 * Turns the text of the store clients' install files into plain records. Each reader parses first,
 * checks that the outer shape is right and then copies members out trimmed, so broken text ends in
 * an empty result instead of an exception. The list readers pass over an unusable entry and keep
 * the others. Records may still have empty members, which callers must expect.
 */
#include "storefronts/install_manifests.h"

#include <nlohmann/json.hpp>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "storefronts/store_requests.h"

namespace qn::storefronts {
namespace {

std::string trimmedString(const nlohmann::json& object, const std::string& key) {
    return trim(textMember(object, key));
}

// The type is checked before get<bool>(), which throws on a value that is no boolean; the text
// "true" therefore counts as false.
bool isTrue(const nlohmann::json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_boolean() && member->get<bool>();
}

// The store clients' names of a system as the platform lists name it ("windows", "mac", "linux").
std::string platformName(const std::string& written, const char* missing) {
    // Compared in lower case, so "Win32" becomes "windows" and "osx" becomes "mac". A name not
    // listed here is passed on in lower case.
    const std::string name = toLower(trim(written));
    if (name.empty()) return missing;
    if (name == "win32" || name == "win64") return "windows";
    if (name == "osx" || name == "macos") return "mac";
    return name;
}

}  // namespace

bool readInstallFile(const std::string& path, std::string& out) {
    // The size is asked for first so that an oversized file is never loaded; one of exactly the
    // limit is still read.
    const std::optional<uint64_t> size = fileSize(path);
    if (!size || *size > kMaxInstallFileBytes) return false;
    return readFile(path, out);
}

std::optional<EpicManifest> readEpicItem(const std::string& text) {
    const std::optional<nlohmann::json> manifest = parseJson(text);
    if (!manifest || !manifest->is_object()) return std::nullopt;
    // The values go by position into members that are all strings, so reordering EpicManifest
    // would mix them up without a compile error.
    EpicManifest result{trimmedString(*manifest, "AppName"), trimmedString(*manifest, "InstallLocation"),
                        trimmedString(*manifest, "LaunchExecutable"), trimmedString(*manifest, "DisplayName")};
    result.incompleteInstall = isTrue(*manifest, "bIsIncompleteInstall");
    return result;
}

std::vector<EpicManifest> readLegendaryInstalled(const std::string& text) {
    std::vector<EpicManifest> games;
    const std::optional<nlohmann::json> installed = parseJson(text);
    if (!installed || !installed->is_object()) return games;
    for (const auto& [key, entry] : installed->items()) {
        if (!entry.is_object() || isTrue(entry, "is_dlc")) continue;
        EpicManifest game{trimmedString(entry, "app_name"), trimmedString(entry, "install_path"),
                          trimmedString(entry, "executable"), trimmedString(entry, "title")};
        // The entry's key in the outer object stands in for a missing "app_name".
        if (game.appName.empty()) game.appName = trim(key);
        game.platform = platformName(textMember(entry, "platform"), "windows");
        games.push_back(std::move(game));
    }
    return games;
}

std::vector<HeroicGogInstall> readHeroicGogInstalled(const std::string& text) {
    std::vector<HeroicGogInstall> installs;
    const std::optional<nlohmann::json> list = parseJson(text);
    if (!list || !list->is_object()) return installs;
    const auto installed = list->find("installed");
    if (installed == list->end() || !installed->is_array()) return installs;
    for (const nlohmann::json& entry : *installed) {
        if (!entry.is_object() || isTrue(entry, "is_dlc")) continue;
        installs.push_back({trimmedString(entry, "appName"), trimmedString(entry, "install_path"),
                            platformName(textMember(entry, "platform"), "windows")});
    }
    return installs;
}

std::optional<GogInfo> readGogInfo(const std::string& text) {
    const std::optional<nlohmann::json> info = parseJson(text);
    if (!info || !info->is_object()) return std::nullopt;
    GogInfo result{trimmedString(*info, "gameId"), trimmedString(*info, "name"), trimmedString(*info, "rootGameId"), {}};
    const auto tasks = info->find("playTasks");
    if (tasks != info->end() && tasks->is_array()) {
        for (const nlohmann::json& task : *tasks) {
            const auto primary = task.is_object() ? task.find("isPrimary") : task.end();
            // The first task marked primary decides, even if its path is empty; without one,
            // playPath stays empty and the record is still returned.
            if (!task.is_object() || primary == task.end() || !primary->is_boolean() || !primary->get<bool>()) continue;
            result.playPath = trimmedString(task, "path");
            break;
        }
    }
    return result;
}

std::optional<GogGameinfo> readGogGameinfo(const std::string& text) {
    const std::vector<std::string> lines = split(text, '\n', true);
    // The id is on the fifth line, index 4, so shorter text cannot hold one.
    if (lines.size() < 5) return std::nullopt;
    GogGameinfo info{trim(lines[0]), trim(lines[4])};
    if (info.title.empty() || info.gameId.empty()) return std::nullopt;
    return info;
}

}  // namespace qn::storefronts
