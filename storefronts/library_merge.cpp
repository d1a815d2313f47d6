#include "storefronts/library_merge.h"

#include <exception>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "emulators/blocked_games.h"
#include "foundation/ids.h"
#include "foundation/log.h"
#include "library/model/store.h"

namespace qn::storefronts {
namespace {

// Plain library games of the store that an install path can adopt (no store game id yet), by the
// gamePathKey of their path, in store order; built once per merge so adoption costs one look-up.
class AdoptionIndex {
public:
    AdoptionIndex(const Store& library, const std::string& storeKey) : storeKey_(storeKey) {
        for (const Game& game : library.games) {
            if (qualifies(game)) byPath_[gamePathKey(game.romPath)].push_back(game.id);
        }
    }

    // The last qualifying game in store order at the path, or null.
    Game* find(Store& library, const std::string& pathKey) QN_REQUIRES(library.mutex) {
        auto it = byPath_.find(pathKey);
        if (it == byPath_.end()) return nullptr;
        std::vector<std::string>& ids = it->second;
        // Games adopted earlier in this merge have a store id now and drop out here.
        while (!ids.empty()) {
            Game* game = library.findGame(ids.back());
            if (game && qualifies(*game) && gamePathKey(game->romPath) == pathKey) return game;
            ids.pop_back();
        }
        return nullptr;
    }

private:
    bool qualifies(const Game& game) const {
        return game.librarySourceID == storeKey_ && game.storefrontGameID.empty();
    }

    std::string storeKey_;
    std::unordered_map<std::string, std::vector<std::string>> byPath_;
};

template <typename T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

// Writes the found game's data over the library game; true when anything changed.
bool refresh(Game& game, const StoreGame& found, const std::string& launchPath) {
    bool changed = false;
    changed |= assign(game.title, found.title);
    changed |= assign(game.romPath, launchPath);
    changed |= assign(game.storefrontGameID, found.id);
    changed |= assign(game.storefrontInstalled, std::optional<bool>(found.installed));
    changed |= assign(game.librarySourceID, std::string(storefrontKey(found.store)));
    if (found.store == Storefront::Epic) changed |= assign(game.epicAppName, found.id);
    if (found.platforms) changed |= assign(game.storefrontPlatforms, found.platforms);
    changed |= assign(game.emulatorIDString, std::string());
    if (game.coverImageURLString.empty() && !found.coverUrl.empty()) {
        game.coverImageURLString = found.coverUrl;
        changed = true;
    }
    return changed;
}

// upsertGame refuses text that is not valid UTF-8 by throwing; such a game is left out of this
// import rather than ending it.
bool save(Store& library, const Game& game) QN_REQUIRES(library.mutex) {
    try {
        return library.upsertGame(game);
    } catch (const std::exception& error) {
        log("Storefront game not saved (" + game.title + "): " + error.what());
        return false;
    }
}

class Merger {
public:
    Merger(Store& library, StoreMerge& merge, ImportSummary& summary, std::vector<CoverRequest>& covers)
        : library_(library), merge_(merge), summary_(summary), covers_(covers),
          storeKey_(storefrontKey(merge.store)), adoption_(library, storeKey_) {}

    // Inside the caller's batch, under the library's lock.
    void run() {
        library_.mutex.assertHeld();
        for (const auto& [id, found] : merge_.found) handleFound(id, found);
        handleMissing();
    }

private:
    void handleFound(const std::string& id, const StoreGame& found) QN_REQUIRES(library_.mutex) {
        const std::string uri = launchUri(merge_.store, id);
        if (uri.empty()) {
            log("Storefront game skipped: " + storeKey_ + " id " + id + " cannot be launched");
            return;
        }
        merge_.foundIds.insert(id);
        const std::string& launchPath = found.installPath.empty() ? uri : found.installPath;
        Game* existing = nullptr;
        if (auto known = merge_.known.find(id); known != merge_.known.end()) {
            existing = library_.findGame(known->second);
        }
        if (!existing && !found.installPath.empty()) existing = adoption_.find(library_, gamePathKey(found.installPath));
        if (existing) {
            Game updated = *existing;
            if (refresh(updated, found, launchPath) && save(library_, updated)) ++summary_.updated;
            merge_.known[id] = updated.id;
            return;
        }
        addNew(id, found, launchPath);
    }

    void addNew(const std::string& id, const StoreGame& found, const std::string& launchPath)
        QN_REQUIRES(library_.mutex) {
        if (merge_.blockedKeys.count(gamePathKey(storefrontGamePath(merge_.store, id))) ||
            merge_.blockedKeys.count(gamePathKey(launchPath))) {
            ++summary_.skippedBlocked;
            return;
        }
        Game game;
        game.id = newGuid();
        game.title = found.title;
        game.romPath = launchPath;
        game.coverImageURLString = found.coverUrl;
        game.normalizeCoverOptions();
        game.platformHint = "PC";
        game.librarySourceID = storeKey_;
        game.storefrontGameID = id;
        if (merge_.store == Storefront::Epic) game.epicAppName = id;
        game.storefrontInstalled = found.installed;
        if (found.platforms) game.storefrontPlatforms = found.platforms;
        game.sortOrder = nextSortOrder();
        game.dateAdded = nowSeconds();
        game.metadataLastFetchAt = game.dateAdded;
        if (!save(library_, game)) return;
        takeSortOrder();
        merge_.known[id] = game.id;
        ++summary_.imported;
        if (merge_.store != Storefront::Epic) {
            covers_.push_back({game.id, storeKey_ + ":" + id, game.coverImageURLString});
        }
    }

    void handleMissing() QN_REQUIRES(library_.mutex) {
        for (const auto& [id, libraryId] : merge_.known) {
            if (merge_.foundIds.count(id)) continue;
            const bool owned = merge_.ownedIds ? merge_.ownedIds->count(id) > 0 : merge_.signedIn;
            Game* game = library_.findGame(libraryId);
            if (!game) continue;
            if (!owned) {
                if (library_.deleteGame(libraryId)) ++summary_.removed;
                continue;
            }
            if (game->storefrontInstalled == std::optional<bool>(false)) continue;
            Game updated = *game;
            updated.storefrontInstalled = false;
            // An id no URI can carry keeps its old path rather than an empty one.
            const std::string uri = launchUri(merge_.store, id);
            if (!uri.empty()) updated.romPath = uri;
            if (save(library_, updated)) ++summary_.updated;
        }
    }

    // The next free sort order, found once: looking it up per new game would walk the whole
    // library each time.
    int32_t nextSortOrder() QN_REQUIRES(library_.mutex) {
        if (!nextSortOrder_) nextSortOrder_ = library_.nextGameSortOrder();
        return *nextSortOrder_;
    }
    void takeSortOrder() QN_REQUIRES(library_.mutex) {
        if (*nextSortOrder_ < std::numeric_limits<int32_t>::max()) ++*nextSortOrder_;
    }

    Store& library_;
    StoreMerge& merge_;
    ImportSummary& summary_;
    std::vector<CoverRequest>& covers_;
    const std::string storeKey_;
    AdoptionIndex adoption_;
    std::optional<int32_t> nextSortOrder_;
};

}  // namespace

std::map<std::string, std::string> knownGameIndex(const Store& library, Storefront store) QN_REQUIRES(library.mutex) {
    std::map<std::string, std::string> index;
    const std::string storeKey = storefrontKey(store);
    for (const Game& game : library.games) {
        if (game.librarySourceID != storeKey) continue;
        std::string key = game.storefrontGameID;
        if (key.empty() && store == Storefront::Epic) key = game.epicAppName;
        if (!key.empty()) index[key] = game.id;
    }
    return index;
}

bool mergeStoreGames(Store& library, StoreMerge& merge, ImportSummary& summary, std::vector<CoverRequest>& covers)
    QN_REQUIRES(library.mutex) {
    const ImportSummary before = summary;
    const size_t coversBefore = covers.size();
    const std::map<std::string, std::string> knownBefore = merge.known;
    const bool saved = library.batch([&] { Merger(library, merge, summary, covers).run(); });
    if (saved) return true;
    // The batch kept nothing, so nothing of it may be counted or looked up later.
    summary = before;
    covers.resize(coversBefore);
    merge.known = knownBefore;
    summary.messages.push_back(std::string(storefrontDisplayName(merge.store)) +
                               (library.damage() ? ": " + damagedLibraryRefusal() + "."
                                                 : std::string(": the library could not be saved.")));
    return false;
}

}  // namespace qn::storefronts
