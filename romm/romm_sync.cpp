#include "romm/romm_sync.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "emulators/blocked_games.h"
#include "foundation/ids.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"
#include "romm/apply_rom_list.h"
#include "romm/connection.h"
#include "romm/platform_links.h"
#include "romm/rom_filter.h"
#include "romm/romm_state.h"
#include "romm/server_api.h"

namespace qn::romm {
namespace {

// The links that cover one set of local emulators.
struct SyncUnit {
    std::set<std::string> emulatorIds;
    std::vector<std::pair<int32_t, std::string>> links;  // by platform id
};

// Releases the running flag on every way out of a pass.
struct SyncClaim {
    SyncClaim() = default;
    SyncClaim(const SyncClaim&) = delete;
    SyncClaim& operator=(const SyncClaim&) = delete;
    ~SyncClaim() { state::releaseSync(); }
};

// Drops links to platforms the server no longer lists; saves only when one went.
std::map<int32_t, std::string> liveLinks(const std::vector<Platform>& fetched) {
    std::map<int32_t, std::string> links = platformLinks();
    std::set<int32_t> ids;
    for (const Platform& platform : fetched) ids.insert(platform.id);
    const std::size_t before = links.size();
    std::erase_if(links, [&](const auto& link) { return ids.count(link.first) == 0; });
    if (links.size() != before) savePlatformLinks(links);
    return links;
}

struct Units {
    std::vector<SyncUnit> units;
    std::map<int32_t, std::set<std::string>> platformExtensions;
    std::set<std::string> blockedKeys;
};

Units buildUnits(const std::map<int32_t, std::string>& links) {
    Units built;
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    for (const auto& [platformId, emulatorId] : links) {
        const Emulator* emulator = store.findEmulator(emulatorId);
        if (!emulator) continue;
        // The stored records' ids, not the link's text: a link in another letter case must still
        // cover the games whose emulator id is written the stored way.
        std::set<std::string> ids;
        if (const std::optional<links::Group> group = links::groupOf(store, emulator->id)) {
            for (const Emulator* member : group->members) ids.insert(member->id);
        }
        if (ids.empty()) ids.insert(emulator->id);
        built.platformExtensions[platformId] = emulator->supportedExtensions();
        auto unit = std::find_if(built.units.begin(), built.units.end(),
                                 [&](const SyncUnit& u) { return u.emulatorIds == ids; });
        if (unit == built.units.end()) {
            built.units.push_back({std::move(ids), {}});
            unit = std::prev(built.units.end());
        }
        unit->links.emplace_back(platformId, emulator->id);
    }
    built.blockedKeys = blockedGameKeys();
    return built;
}

std::string platformName(const std::vector<Platform>& fetched, int32_t id) {
    for (const Platform& platform : fetched) {
        if (platform.id == id) return platform.name;
    }
    return "platform " + std::to_string(id);
}

// Lists and applies one unit; a unit of which a platform fails to list is left untouched, so a
// partial server list never marks games as missing.
void syncUnit(const SyncUnit& unit, const Units& built, const std::vector<Platform>& fetched,
              std::set<std::string>& matchedGames, SyncResult& result) {
    static const std::set<std::string> kNoExtensions;
    std::vector<Rom> roms;
    std::map<int32_t, std::string> romEmulator;
    bool failed = false;
    for (const auto& [platformId, emulatorId] : unit.links) {
        const std::string name = platformName(fetched, platformId);
        pushStatus("Syncing " + name + "...");
        std::vector<Rom> listed;
        try {
            listed = fetchRoms(platformId);
        } catch (const RommError& error) {
            result.messages.push_back("ROMM " + name + ": " + error.message());
            failed = true;
            continue;
        }
        const auto extensions = built.platformExtensions.find(platformId);
        const std::set<std::string>& accepted =
            extensions == built.platformExtensions.end() ? kNoExtensions : extensions->second;
        for (Rom& rom : listed) {
            if (!isGameRom(rom, accepted)) {
                ++result.ignored;
            } else if (romEmulator.emplace(rom.id, emulatorId).second) {
                roms.push_back(std::move(rom));
            }
        }
    }
    if (failed) return;
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    store.batch([&]() QN_REQUIRES(store.mutex) {
        applyRomList(store, roms, romEmulator, unit.emulatorIds, built.blockedKeys, matchedGames, result);
    });
}

enum class Fate { Keep, Rewrite, Remove };

// Under the store's lock and in one transaction, decides each game's fate: kept, rewritten with
// the changes made to its copy, or deleted once the walk is over.
template <class Decide>
void sweepLibrary(Decide decide) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    store.batch([&]() QN_REQUIRES(store.mutex) {
        std::vector<std::string> removals;
        for (std::size_t i = 0; i < store.games.size(); ++i) {
            Game changed = store.games[i];
            const Fate fate = decide(changed);
            if (fate == Fate::Remove) removals.push_back(changed.id);
            if (fate == Fate::Rewrite) store.upsertGame(changed);
        }
        for (const std::string& id : removals) store.deleteGame(id);
    });
}

// Games of emulators no link covers any more lose their RomM marks; their server-only rows
// without a file go.
void cleanUp(const std::set<std::string>& allLinked, const std::set<std::string>& matchedGames, SyncResult& result) {
    sweepLibrary([&](Game& game) {
        if (game.emulatorIDString.empty() || allLinked.count(game.emulatorIDString) > 0 ||
            matchedGames.count(game.id) > 0) {
            return Fate::Keep;
        }
        if (game.rommImported.value_or(false) && (isRommVirtualPath(game.romPath) || !pathExists(game.romPath))) {
            ++result.removed;
            return Fate::Remove;
        }
        if (game.rommStatus.empty()) return Fate::Keep;
        clearRommFields(game);
        return Fate::Rewrite;
    });
}

void writeLastSyncText(const SyncResult& result) {
    const std::vector<std::string> lines = summaryLines(result);
    const std::string text = lines.empty() ? "nothing changed" : join(lines, ". ");
    const std::string time = formatIsoTime(nowSeconds()).substr(11, 5);
    state::setLastSyncText("Last sync " + time + ": " + text);
}

}  // namespace

SyncResult sync() {
    SyncResult result;
    if (!hasCredentials()) return result;
    if (!state::claimSync()) return result;
    SyncClaim claim;

    std::vector<Platform> fetched;
    try {
        fetched = fetchPlatforms();
    } catch (const RommError& error) {
        result.messages.push_back(error.message());
        return result;
    }
    state::setConnected(fetched);

    if (fetched.empty()) {
        // A server in the middle of an upgrade, or an account without access, lists nothing:
        // dropping every link over that would leave the user to make them all again.
        log("RomM sync: the server lists no platforms; links and library left as they are");
        result.messages.push_back("ROMM lists no platforms; nothing was changed.");
        writeLastSyncText(result);
        return result;
    }

    const Units built = buildUnits(liveLinks(fetched));
    std::set<std::string> allLinked;
    std::set<std::string> matchedGames;
    for (const SyncUnit& unit : built.units) {
        allLinked.insert(unit.emulatorIds.begin(), unit.emulatorIds.end());
        syncUnit(unit, built, fetched, matchedGames, result);
    }
    cleanUp(allLinked, matchedGames, result);
    writeLastSyncText(result);
    return result;
}

std::vector<std::string> summaryLines(const SyncResult& r) {
    std::vector<std::string> lines;
    if (static_cast<int64_t>(r.inRomm) + r.missing > 0) {
        lines.push_back("ROMM: " + std::to_string(r.inRomm) + " in ROMM, " + std::to_string(r.missing) + " missing");
    }
    if (r.added != 0) lines.push_back("Added " + std::to_string(r.added) + " game(s) not on this PC");
    if (r.removed != 0) lines.push_back("Removed " + std::to_string(r.removed) + " ROMM game(s) not on this PC");
    if (r.skippedBlocked != 0) {
        lines.push_back("Skipped " + std::to_string(r.skippedBlocked) + " blocked ROMM game(s)");
    }
    if (r.ignored != 0) {
        lines.push_back("Ignored " + std::to_string(r.ignored) + " hidden or non-game file(s) in ROMM");
    }
    lines.insert(lines.end(), r.messages.begin(), r.messages.end());
    return lines;
}

int32_t clearSync() {
    if (isSyncRunning()) return 0;
    int32_t changed = 0;
    sweepLibrary([&](Game& game) {
        if (game.rommImported.value_or(false) && !game.romExists()) {
            ++changed;
            return Fate::Remove;
        }
        if (game.rommStatus.empty() && !game.rommRomID && !game.rommImported) return Fate::Keep;
        clearRommFields(game);
        game.rommImported.reset();
        ++changed;
        return Fate::Rewrite;
    });
    state::setLastSyncText("");
    return changed;
}

}  // namespace qn::romm
