/*
 * Turns the RomM server's JSON answers into Platform and Rom records and drives the requests for
 * them. connect stores the settings and hands over to refresh, which reads the heartbeat and then
 * the platforms before it marks the shared state as connected. fetchRoms walks the listing,
 * passing each answer through readRomPage and readRom until a page shows that the end is reached.
 * A missing or mistyped field falls back or drops its entry, while an answer of the wrong overall
 * shape throws RommError; refresh turns that into a message, fetchRoms lets it through.
 */
#include "romm/server_api.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "foundation/credentials.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "romm/connection.h"
#include "romm/romm_state.h"

namespace qn::romm {
namespace {

// Both the limit sent with each request and the measure of a short page in fetchRoms, so the two
// have to stay the same number.
constexpr int kPageSize = 1000;
// A listing that needs this many pages is a server that ignores the offset, not a library.
constexpr int kMaxListPages = 999;

std::string firstNonEmpty(std::initializer_list<std::string> texts) {
    for (const std::string& text : texts) {
        if (!text.empty()) return text;
    }
    return {};
}

// Cover addresses come from the server's data and end up fetched and shown: only web addresses.
bool isWebScheme(const std::string& url) {
    const std::string head = toLower(url.substr(0, 8));
    return startsWith(head, "http://") || startsWith(head, "https://");
}

std::string coverUrlOf(const nlohmann::json& item, const std::string& serverBase) {
    std::string cover;
    // A non-empty url_cover decides alone: when its scheme is refused below, path_cover_large is
    // not tried and the ROM has no cover.
    if (const std::string u = stringMember(item, "url_cover"); !u.empty()) {
        cover = startsWith(u, "//") ? "https:" + u : u;
    } else if (const std::string p = stringMember(item, "path_cover_large"); !p.empty()) {
        cover = startsWith(p, "/") ? serverBase + p : serverBase + "/assets/romm/resources/" + p;
    }
    return isWebScheme(cover) ? cover : std::string();
}

// No value for a missing, null or non-boolean member, which lets the caller tell an explicit false
// from an absent flag.
std::optional<bool> jsonBool(const nlohmann::json& item, const char* key) {
    const auto it = item.find(key);
    if (it == item.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// The item as a ROM, or none when it has no integer id or no file name.
std::optional<Rom> readRom(const nlohmann::json& item, const std::string& serverBase) {
    const std::optional<int32_t> id = int32Member(item, "id");
    const std::string fileName = stringMember(item, "fs_name");
    if (!id || fileName.empty()) return std::nullopt;
    Rom rom;
    rom.id = *id;
    rom.fileName = fileName;
    rom.fileNameNoTags = firstNonEmpty({stringMember(item, "fs_name_no_tags"), fileName});
    rom.name = firstNonEmpty({stringMember(item, "name"), rom.fileNameNoTags});
    rom.fullPath = stringMember(item, "full_path");
    if (rom.fullPath.empty()) {
        const std::string folder = stringMember(item, "fs_path");
        rom.fullPath = folder.empty() ? fileName : folder + "/" + fileName;
    }
    rom.coverUrl = coverUrlOf(item, serverBase);
    rom.platformSlug =
        firstNonEmpty({stringMember(item, "platform_fs_slug"), stringMember(item, "platform_slug"), std::string("romm")});
    // An explicit has_multiple_files of false wins over multi being true; multi counts only when
    // the first gives no boolean.
    rom.hasMultipleFiles = jsonBool(item, "has_multiple_files").value_or(jsonBool(item, "multi").value_or(false));
    rom.platformId = int32Member(item, "platform_id");
    return rom;
}

std::string romsPath(int32_t platformId, int offset) {
    const std::string id = std::to_string(platformId);
    return "/api/roms?platform_ids=" + id + "&platform_id=" + id + "&limit=" + std::to_string(kPageSize) +
           "&offset=" + std::to_string(offset) +
           "&with_char_index=false&with_filter_values=false&with_rom_id_index=false";
}

}  // namespace

std::vector<Platform> readPlatforms(const nlohmann::json& answer) {
    if (!answer.is_array()) throw RommError(kUnreadableAnswer);
    std::vector<Platform> list;
    for (const nlohmann::json& item : answer) {
        const std::optional<int32_t> id = int32Member(item, "id");
        if (!id) continue;
        Platform platform;
        platform.id = *id;
        platform.name = firstNonEmpty({stringMember(item, "custom_name"), stringMember(item, "display_name"),
                                       stringMember(item, "name"), "Platform " + std::to_string(*id)});
        platform.slug = firstNonEmpty({stringMember(item, "fs_slug"), stringMember(item, "slug"), std::to_string(*id)});
        platform.romCount = int32Member(item, "rom_count").value_or(0);
        list.push_back(std::move(platform));
    }
    // Natural order puts "game boy 9" before "Game Boy 10". Names that compare equal may come out
    // in either order, since std::sort is not stable.
    std::sort(list.begin(), list.end(),
              [](const Platform& a, const Platform& b) { return naturalCompare(a.name, b.name) < 0; });
    return list;
}

RomPage readRomPage(const nlohmann::json& answer, int32_t platformId, const std::string& serverBase) {
    RomPage page;
    const nlohmann::json* items = nullptr;
    // Static, because items may point to it for the rest of the call. An object without "items"
    // thus reads as a page of zero items.
    static const nlohmann::json kNoItems = nlohmann::json::array();
    if (answer.is_object()) {
        const auto it = answer.find("items");
        items = it == answer.end() ? &kNoItems : &*it;
        page.total = int32Member(answer, "total");
    } else if (answer.is_array()) {
        items = &answer;
        page.last = true;
    } else {
        throw RommError(kUnreadableAnswer);
    }
    if (!items->is_array() && !items->is_object()) {
        page.last = true;
        return page;
    }
    // Counts unreadable entries too, because fetchRoms adds this to the offset and the server
    // counts them as well.
    page.count = items->size();
    for (const nlohmann::json& item : *items) {
        std::optional<Rom> rom = readRom(item, serverBase);
        if (!rom) continue;
        // Recorded before the platform filter, so a page holding only other platforms' ROMs still
        // counts as progress in fetchRoms. A ROM that names no platform is kept.
        page.ids.push_back(rom->id);
        if (rom->platformId && *rom->platformId != platformId) continue;
        page.roms.push_back(std::move(*rom));
    }
    return page;
}

bool connect(const std::string& serverAddress, const std::string& user, const std::string& secret, std::string& why) {
    Settings::instance().set("ROMM.ServerURL", trim(serverAddress));
    Settings::instance().set("ROMM.Username", trim(user));
    if (!secret.empty() && !credentials::write("romm", "password", secret, why)) return false;
    return refresh(why);
}

bool refresh(std::string& why) {
    try {
        const nlohmann::json heartbeat = fetchJson("/api/heartbeat");
        std::string version;
        if (heartbeat.is_object() && heartbeat.contains("SYSTEM")) version = stringMember(heartbeat["SYSTEM"], "VERSION");
        // Fetched before the state is touched: if this throws, setConnected is never reached with
        // half an answer.
        std::vector<Platform> list = fetchPlatforms();
        state::setConnected(std::move(list), std::move(version));
        return true;
    } catch (const RommError& error) {
        state::setDisconnected();
        why = error.message();
        return false;
    }
}

std::vector<Platform> fetchPlatforms() { return readPlatforms(fetchJson("/api/platforms")); }

std::vector<Rom> fetchRoms(int32_t platformId) {
    const std::string serverBase = normalizedServerUrl();
    std::vector<Rom> roms;
    std::set<int32_t> seen;
    int offset = 0;
    for (int pages = 0;; ++pages) {
        // A server that ignores the offset sends its first page forever.
        if (pages == kMaxListPages) throw RommError("ROMM kept sending the same ROMs; the list could not be read.");
        RomPage page = readRomPage(fetchJson(romsPath(platformId, offset)), platformId, serverBase);
        bool added = false;
        // insert stands left of || on purpose: the other way round, the first new id would stop
        // the remaining ones from being recorded.
        for (int32_t id : page.ids) added = seen.insert(id).second || added;
        for (Rom& rom : page.roms) roms.push_back(std::move(rom));
        if (page.last || page.count < static_cast<std::size_t>(kPageSize)) break;
        // Checked after the short-page test, so only a full page without a new id is an error. The
        // first page is exempt, as it may hold nothing readable.
        if (pages > 0 && !added) throw RommError("ROMM kept sending the same ROMs; the list could not be read.");
        offset += static_cast<int>(page.count);
        // Saves a request when the total is a multiple of the page size: 1000 items of 1000 end
        // here, not with an empty second page.
        if (page.total && offset >= *page.total) break;
    }
    return roms;
}

std::string romPageUrl(int32_t romId) { return normalizedServerUrl() + "/rom/" + std::to_string(romId); }

}  // namespace qn::romm
