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

}  // namespace

bool readInstallFile(const std::string& path, std::string& out) {
    const std::optional<uint64_t> size = fileSize(path);
    if (!size || *size > kMaxInstallFileBytes) return false;
    return readFile(path, out);
}

std::optional<EpicManifest> readEpicItem(const std::string& text) {
    const std::optional<nlohmann::json> manifest = parseJson(text);
    if (!manifest) return std::nullopt;
    return EpicManifest{trimmedString(*manifest, "AppName"), trimmedString(*manifest, "InstallLocation"),
                        trimmedString(*manifest, "LaunchExecutable"), trimmedString(*manifest, "DisplayName")};
}

std::vector<EpicManifest> readLegendaryInstalled(const std::string& text) {
    std::vector<EpicManifest> games;
    const std::optional<nlohmann::json> installed = parseJson(text);
    if (!installed || !installed->is_object()) return games;
    for (const auto& [key, entry] : installed->items()) {
        if (!entry.is_object()) continue;
        const auto dlc = entry.find("is_dlc");
        if (dlc != entry.end() && dlc->is_boolean() && dlc->get<bool>()) continue;
        EpicManifest game{trimmedString(entry, "app_name"), trimmedString(entry, "install_path"),
                          trimmedString(entry, "executable"), trimmedString(entry, "title")};
        if (game.appName.empty()) game.appName = trim(key);
        games.push_back(std::move(game));
    }
    return games;
}

std::optional<GogInfo> readGogInfo(const std::string& text) {
    const std::optional<nlohmann::json> info = parseJson(text);
    if (!info || !info->is_object()) return std::nullopt;
    GogInfo result{trimmedString(*info, "gameId"), trimmedString(*info, "name"), trimmedString(*info, "rootGameId"), {}};
    const auto tasks = info->find("playTasks");
    if (tasks != info->end() && tasks->is_array()) {
        for (const nlohmann::json& task : *tasks) {
            const auto primary = task.is_object() ? task.find("isPrimary") : task.end();
            if (!task.is_object() || primary == task.end() || !primary->is_boolean() || !primary->get<bool>()) continue;
            result.playPath = trimmedString(task, "path");
            break;
        }
    }
    return result;
}

std::optional<GogGameinfo> readGogGameinfo(const std::string& text) {
    const std::vector<std::string> lines = split(text, '\n', true);
    if (lines.size() < 5) return std::nullopt;
    GogGameinfo info{trim(lines[0]), trim(lines[4])};
    if (info.title.empty() || info.gameId.empty()) return std::nullopt;
    return info;
}

}  // namespace qn::storefronts
