/*
 * Turns chosen, pasted and pending paths into an emulator's folder records and keeps their order.
 * Clipboard text first goes through folderPathFromText; after that a path ends in addGameFolder,
 * or in addPendingFolder while the emulator does not exist yet. Both normalise it and compare path
 * keys to refuse duplicates. Each purpose has its own ranks in sortOrder: adding goes below the
 * last one, moving numbers them all again. The functions that change the store lock it themselves,
 * while foldersOfPurpose needs the caller's lock.
 */
#include "emulators/tab/game_folders.h"

#include <algorithm>

#include <imgui.h>

#include "app/ui/file_dialogs.h"
#include "app/ui/messages.h"
#include "emulators/launch_template.h"
#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"

namespace qn {
namespace {

constexpr const char* kPasteTitle = "Paste path";
constexpr const char* kDuplicateFolder = "That path is already added for this emulator.";


}  // namespace

const char* folderNoun(FolderPurpose purpose) {
    switch (purpose) {
    case FolderPurpose::Covers: return "cover folder";
    case FolderPurpose::Excludes: return "excluded folder";
    default: return "game folder";
    }
}

std::vector<GameFolder*> foldersOfPurpose(Store& store, const std::string& emulatorId, FolderPurpose purpose)
    QN_REQUIRES(store.mutex) {
    // The result points into the store's own records: use it under the lock, and not after an
    // upsert, which may move them.
    std::vector<GameFolder*> list;
    for (GameFolder* folder : store.foldersOf(emulatorId)) {
        if (folderPurposeFromString(folder->folderPurpose) == purpose) list.push_back(folder);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const GameFolder* a, const GameFolder* b) { return a->sortOrder < b->sortOrder; });
    return list;
}

bool addGameFolder(const std::string& emulatorId, FolderPurpose purpose, const std::string& path, std::string* why) {
    // The library keeps only text: such a path would fail inside the save.
    if (!isValidUtf8(path)) {
        if (why != nullptr) {
            *why = ui::notUtf8Message(path);
        } else {
            ui::checkUtf8Path(path);
        }
        return false;
    }
    const std::string normalized = normalizePath(path);
    // Duplicates are found by key, not by the text given: "/mnt/a/" and "/mnt//a/." both come down
    // to "/mnt/a".
    const std::string key = pathKey(normalized);
    Store& store = Store::instance();
    // Held from the duplicate check to the upsert, so no other thread can add the same folder in
    // between.
    StoreLock lock(store.mutex);
    int32_t rank = 0;
    for (GameFolder* folder : store.foldersOf(emulatorId)) {
        if (folderPurposeFromString(folder->folderPurpose) != purpose) continue;
        if (pathKey(folder->folderPath) == key) {
            if (why != nullptr) *why = kDuplicateFolder;
            return false;
        }
        // One above the highest rank, not the number of folders: with ranks 0, 2 and 3 left after
        // a removal the new one gets 4, where a count would give 3 again.
        rank = std::max(rank, folder->sortOrder + 1);
    }
    GameFolder folder;
    folder.id = newGuid();
    folder.emulatorID = emulatorId;
    folder.folderPath = normalized;
    folder.sortOrder = rank;
    folder.dateAdded = nowSeconds();
    // Game folders are stored with an empty purpose, which folderPurposeFromString reads back as
    // Games.
    folder.folderPurpose = purpose == FolderPurpose::Games ? std::string() : folderPurposeName(purpose);
    return store.upsertFolder(folder);
}

void addGameFolderFromPicker(const std::string& emulatorId, FolderPurpose purpose) QN_REQUIRES(uiThread) {
    if (std::optional<std::string> chosen = ui::pickFolder("Choose a folder", "")) {
        addGameFolder(emulatorId, purpose, *chosen);
    }
}

void addGameFolderFromClipboard(const std::string& emulatorId, FolderPurpose purpose) {
    std::optional<std::string> path = folderPathFromClipboard();
    if (!path) return;
    std::string error;
    // A refusal that gave no reason leaves `error` empty, and no empty message is shown.
    if (!addGameFolder(emulatorId, purpose, *path, &error) && !error.empty()) ui::showMessage(kPasteTitle, error);
}

void moveGameFolder(const std::string& emulatorId, FolderPurpose purpose, size_t index, int step) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    std::vector<GameFolder*> list = foldersOfPurpose(store, emulatorId, purpose);
    // Moving up from index 0 wraps round to the largest size_t, so the one check against the size
    // below catches both ends of the list.
    const size_t other = index + static_cast<size_t>(static_cast<ptrdiff_t>(step));
    if (index >= list.size() || other >= list.size() || other == index) return;
    std::swap(list[index], list[other]);
    // Copies first: an upsert may move the store's records under the pointers.
    std::vector<GameFolder> renumbered;
    // Every folder gets its place as its rank, which also closes gaps: moving the third of 1, 2, 3
    // up gives 1, 3, 2 with ranks 0, 1, 2.
    for (size_t i = 0; i < list.size(); ++i) {
        renumbered.push_back(*list[i]);
        renumbered.back().sortOrder = static_cast<int32_t>(i);
    }
    store.batch([&]() QN_REQUIRES(store.mutex) {
        for (const GameFolder& folder : renumbered) store.upsertFolder(folder);
    });
}

void confirmRemove(const std::string& folderId, const std::string& noun) {
    // Returns before the user has answered. The action runs later, so it holds its own copy of the
    // folder id and takes the store lock itself.
    ui::showAction("Remove selected " + noun + " path?",
                   "This only removes the saved path from Quarn. Files on disk are not deleted.", "Remove",
                   [folderId] {
                       Store& store = Store::instance();
                       StoreLock lock(store.mutex);
                       store.deleteFolder(folderId);
                   },
                   true);
}

std::optional<std::string> folderPathFromText(const char* clipboard, std::string& why) {
    // A null clipboard is turned into empty text before trim, so it gets the same message as one
    // with only spaces.
    const std::string text = clipboard != nullptr ? trim(clipboard) : std::string();
    if (text.empty()) {
        why = "Clipboard is empty. Copy a folder path first.";
        return std::nullopt;
    }
    // Takes off surrounding quotes and a final slash and accepts file URIs. The checks and the
    // messages below use the cleaned path.
    std::string path = cleanPastedPath(text);
    if (!isValidUtf8(path)) {
        why = ui::notUtf8Message(path);
        return std::nullopt;
    }
    if (!dirExists(path)) {
        why = "The pasted value is not an existing folder path:\n" + path;
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> folderPathFromClipboard() {
    std::string message;
    std::optional<std::string> path = folderPathFromText(ImGui::GetClipboardText(), message);
    if (!path) ui::showMessage(kPasteTitle, message);
    return path;
}

bool addPendingFolder(std::vector<std::string>& pending, const std::string& path) {
    if (!ui::checkUtf8Path(path)) return false;
    const std::string normalized = normalizePath(path);
    const std::string key = pathKey(normalized);
    // Each entry was normalised when it was added, so "/mnt/./one" is found as the "/mnt/one"
    // already there.
    for (const std::string& existing : pending) {
        if (pathKey(existing) == key) {
            ui::showMessage(kPasteTitle, "That folder is already in the list.");
            return false;
        }
    }
    pending.push_back(normalized);
    return true;
}

void addPendingFolders(const std::string& emulatorId, const std::vector<std::string>& pending) {
    // List order becomes rank order, since each add goes below the one before: the first path gets
    // 0 and the second 1 for an emulator without game folders.
    for (const std::string& path : pending) addGameFolder(emulatorId, FolderPurpose::Games, path);
}

}  // namespace qn
