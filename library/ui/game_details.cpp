/*
 * Holds the inspector's rules for one game, kept apart from its drawing. The edit functions change
 * the Game passed in and leave saving to the caller, while the functions that take a Store read it
 * under the caller's lock. The platform check is the exception: startPlatformCheck marks it
 * running and starts a job, platformCheckJob fetches without touching the store or the UI state,
 * and finishPlatformCheck, back on the UI thread, takes the lock itself and saves the answer.
 */
#include "library/ui/game_details.h"

#include <algorithm>

#include "app/ui/file_dialogs.h"
#include "foundation/contracts.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/task_queue.h"
#include "foundation/text.h"
#include "library/logic/collections.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"
#include "library/ui/library_state.h"
#include "storefronts/platform_check.h"

namespace qn {

bool editLibraryName(Game& game, const std::string& text) {
    const std::string name = trim(text);
    if (name.empty()) return false;
    // An empty display name stands for the title, so typing the title itself stores "" and not a
    // second copy of it.
    const std::string stored = name == game.title ? std::string() : name;
    if (stored == game.libraryDisplayName) return false;
    game.libraryDisplayName = stored;
    return true;
}

bool leaveLibraryName(Game& game, std::string& text) {
    // Completes what editLibraryName leaves undone: a field blanked during editing still has its
    // old display name stored, and it is removed only here.
    if (!trim(text).empty() || game.libraryDisplayName.empty()) return false;
    game.libraryDisplayName.clear();
    text = game.title;
    return true;
}

void setIgnoresRomanNumerals(Game& game, bool ignore) {
    if (ignore) {
        game.ignoresRomanNumeralsInSort = true;
    } else {
        game.ignoresRomanNumeralsInSort.reset();
    }
}

bool editPcGamePath(Game& game, const std::string& text) {
    const std::string path = trim(text);
    // Blank text is turned away first, so checkUtf8Path is not asked about a field that is merely
    // empty.
    if (path.empty() || !ui::checkUtf8Path(path)) return false;
    game.romPath = normalizePath(path);
    return true;
}

bool shownAsInstalled(const Game& game) {
    return game.storefrontInstalled.value_or(true);
}

std::optional<std::string> knownSystems(const Game& game) {
    const bool installed = shownAsInstalled(game);
    if (game.storefrontPlatforms) {
        // Works on a copy, so the added system is not written to the record: an installed game
        // with "mac,linux" gives "mac,linux,windows" and its stored list stays as it was.
        std::string systems = *game.storefrontPlatforms;
        if (installed && systems.find("windows") == std::string::npos) systems += ",windows";
        return systems;
    }
    if (installed) return std::string("windows");
    return std::nullopt;
}

std::vector<CollectionMembership> collectionMemberships(Store& store, const Game& game,
                                                        const std::vector<links::Group>& groups)
    QN_REQUIRES(store.mutex) {
    std::vector<CollectionMembership> memberships;
    for (const collections::Collection& collection : collections::load()) {
        std::string reason;
        // A direct pick takes precedence over the sources, and the first matching source ends the
        // search, so each loaded collection adds at most one membership.
        if (std::find(collection.gameIds.begin(), collection.gameIds.end(), game.id) != collection.gameIds.end()) {
            reason = "Picked";
        } else {
            for (const std::string& source : collection.sources) {
                if (!collections::sourceMatches(source, game, groups)) continue;
                reason = "All of " + sourceDisplayName(store, source, groups);
                break;
            }
        }
        if (!reason.empty()) memberships.push_back({collection.name, reason});
    }
    return memberships;
}

LaunchWithChoice launchWithChoice(Store& store, const Game& game) QN_REQUIRES(store.mutex) {
    LaunchWithChoice choice;
    choice.defaultId = game.emulatorIDString;
    // A linked emulator may hand over to its group's default; a group without one leaves the
    // game's own emulator as the default.
    if (const auto group = links::groupOf(store, game.emulatorIDString)) {
        choice.groupName = group->name;
        if (group->defaultEmulator) choice.defaultId = group->defaultEmulator->id;
    }
    const Emulator* defaultEmulator = store.findEmulator(choice.defaultId);
    choice.defaultLabel = (defaultEmulator ? defaultEmulator->name : std::string("Library emulator")) + " (default)";
    // A stale override (its emulator gone) or one naming the default counts as none; the stored
    // field keeps its text until the user picks another entry.
    Emulator* chosen = store.findEmulator(game.launchEmulatorIDString);
    // Ids are compared without regard to case, so an override "SNES" with the default "snes"
    // counts as the default.
    if (chosen && !equalsIgnoreCase(game.launchEmulatorIDString, choice.defaultId)) {
        choice.overrideId = game.launchEmulatorIDString;
        choice.commandLineEmulator = chosen;
    } else {
        choice.commandLineEmulator = store.findEmulator(choice.defaultId);
    }
    for (Emulator* emulator : store.sortedEmulators()) {
        // The default is left out because it has its own label; a chosen override stays in the
        // list.
        if (!equalsIgnoreCase(emulator->id, choice.defaultId)) choice.others.push_back(emulator);
    }
    return choice;
}

void chooseCoverImage(Game& game, const std::string& path) {
    const std::string cover = normalizePath(path);
    // The path is normalised before the search, so the same file picked in another spelling is not
    // listed twice. A new file goes to the front; a known one keeps its place.
    if (std::find(game.coverImageOptions.begin(), game.coverImageOptions.end(), cover) == game.coverImageOptions.end()) {
        game.coverImageOptions.insert(game.coverImageOptions.begin(), cover);
    }
    game.coverImageURLString = cover;
    game.normalizeCoverOptions();
}

void useCoverOption(Game& game, size_t index) {
    if (index >= game.coverImageOptions.size()) return;
    game.coverImageURLString = game.coverImageOptions[index];
}

void moveCoverOption(Game& game, size_t index, int step) {
    // Computed as a signed number so that moving the first entry up gives -1, which the range
    // check rejects, and not a huge index.
    const long other = static_cast<long>(index) + step;
    if (index >= game.coverImageOptions.size() || other < 0 ||
        other >= static_cast<long>(game.coverImageOptions.size())) {
        return;
    }
    std::swap(game.coverImageOptions[index], game.coverImageOptions[static_cast<size_t>(other)]);
}

void removeCoverOption(Game& game, size_t index) {
    if (index >= game.coverImageOptions.size()) return;
    // A copy is needed, as std::erase moves the elements while it compares them, and the value is
    // used again afterwards.
    const std::string option = game.coverImageOptions[index];
    std::erase(game.coverImageOptions, option);
    // Only when the removed option was the current cover does the first remaining one take over,
    // or none if the list is now empty.
    if (game.coverImageURLString == option) {
        game.coverImageURLString = game.coverImageOptions.empty() ? std::string() : game.coverImageOptions.front();
    }
}

void clearCurrentCover(Game& game) {
    // The options stay in the list, so the cover can be chosen again.
    game.coverImageURLString.clear();
}

std::string coverOptionLabel(const std::string& key) {
    std::string label = startsWith(key, "http") ? key : fileName(key);
    // A label of 46 bytes stays whole; one of 47 becomes 43 plus three dots, so no label is longer
    // than 46.
    if (label.size() > 46) label = label.substr(0, 43) + "...";
    return label;
}

std::string suggestedDiscsLabel(size_t count) {
    return "Link " + std::to_string(count) + " suggested disc" + (count == 1 ? "" : "s");
}

void platformCheckJob(const std::string& gameId, Storefront storefront, const std::string& storeGameId,
                      const PlatformFetcher& fetch) {
    std::optional<std::string> platforms;
    // A std::exception ends like a missing answer: platforms stays empty and is still posted, so
    // that finishPlatformCheck can record the failure.
    try {
        platforms = fetch(storefront, storeGameId);
    } catch (const std::exception& e) {
        log("Platform check failed for " + gameId + ": " + e.what());
    }
    // The id and the answer are captured by value because this function may have returned before
    // the UI thread runs the task.
    ui::postToMainThread([gameId, platforms]() QN_REQUIRES(uiThread) { finishPlatformCheck(gameId, platforms); });
}

void finishPlatformCheck(const std::string& gameId, const std::optional<std::string>& platforms) QN_REQUIRES(uiThread) {
    if (!platforms) {
        libraryState().platformChecks[gameId] = 2;
        return;
    }
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    // The game is looked up again by id, as it may have been removed while the job ran; the answer
    // is then dropped.
    if (Game* game = store.findGame(gameId)) {
        game->storefrontPlatforms = *platforms;
        store.upsertGame(*game);
    }
}

void startPlatformCheck(const std::string& gameId, Storefront storefront, const std::string& storeGameId,
                        PlatformFetcher fetch) QN_REQUIRES(uiThread) {
    // Set before the job starts, so the running mark (1) cannot overwrite the failure mark (2)
    // that its result may bring.
    libraryState().platformChecks[gameId] = 1;
    if (!fetch) fetch = storefronts::fetchPlatforms;
    // Everything is captured by value, since the job can outlive the caller's strings.
    runAsync([gameId, storefront, storeGameId, fetch] { platformCheckJob(gameId, storefront, storeGameId, fetch); });
}

}  // namespace qn
