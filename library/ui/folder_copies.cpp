#include "library/ui/folder_copies.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"

namespace qn {
namespace {

// A games folder's key as a prefix of the keys of the paths inside it.
std::string folderPrefix(const std::string& folderPath) {
    std::string key = pathKey(folderPath);
    if (key.empty()) return key;
    if (key.back() != '/') key += '/';
    return key;
}

}  // namespace

FolderCopies findFolderCopies(Store& store) {
    std::vector<const GameFolder*> gamesFolders;
    for (const GameFolder& folder : store.folders) {
        if (folderPurposeFromString(folder.folderPurpose) == FolderPurpose::Games) gamesFolders.push_back(&folder);
    }
    std::stable_sort(gamesFolders.begin(), gamesFolders.end(),
                     [](const GameFolder* a, const GameFolder* b) { return a->sortOrder < b->sortOrder; });

    // Lower-cased emulator id -> its games folders' prefixes in priority order.
    std::unordered_map<std::string, std::vector<std::string>> prefixesByEmulator;
    for (const GameFolder* folder : gamesFolders) {
        prefixesByEmulator[toLower(folder->emulatorID)].push_back(folderPrefix(folder->folderPath));
    }

    std::map<std::string, std::vector<FolderCopy>> groups;
    std::unordered_map<std::string, std::string> lowerIds;  // emulator id as stored -> lower case
    for (const Game& game : store.games) {
        if (game.emulatorIDString.empty()) continue;
        auto lower = lowerIds.find(game.emulatorIDString);
        if (lower == lowerIds.end()) lower = lowerIds.emplace(game.emulatorIDString, toLower(game.emulatorIDString)).first;
        const auto prefixes = prefixesByEmulator.find(lower->second);
        if (prefixes == prefixesByEmulator.end() || prefixes->second.size() < 2) continue;

        const std::string key = pathKey(game.romPath);
        int best = -1;
        size_t bestLength = 0;
        for (size_t i = 0; i < prefixes->second.size(); ++i) {
            const std::string& prefix = prefixes->second[i];
            if (prefix.empty() || !startsWith(key, prefix)) continue;
            if (best < 0 || prefix.size() > bestLength) {
                best = static_cast<int>(i);
                bestLength = prefix.size();
            }
        }
        if (best < 0) continue;
        const std::string rest = key.substr(bestLength);
        const std::string entry = rest.substr(0, rest.find('/'));
        groups[lower->second + "|" + entry].push_back({game.id, best});
    }

    FolderCopies copies;
    for (auto& [groupKey, entries] : groups) {
        std::set<int32_t> folders;
        for (const FolderCopy& copy : entries) folders.insert(copy.folderIndex);
        if (folders.size() < 2) continue;
        std::stable_sort(entries.begin(), entries.end(),
                         [](const FolderCopy& a, const FolderCopy& b) { return a.folderIndex < b.folderIndex; });
        for (const FolderCopy& copy : entries) copies[copy.gameId] = entries;
    }
    return copies;
}

}  // namespace qn
