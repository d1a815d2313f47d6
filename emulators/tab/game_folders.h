#pragma once
// An emulator's folders as the Emulators tab changes them: game folders the scanner walks, cover
// folders and excluded folders, each purpose ranked on its own (0 is the top); the list of game
// folders chosen for an emulator that does not exist yet; and paths pasted from the clipboard.
// UI thread; every store change takes the store lock (waiting; it is recursive).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/model/store.h"
#include "foundation/path_text.h"

namespace qn {

struct GameFolder;
enum class FolderPurpose : int;

// What each purpose is called in the editor's texts: "game folder", "cover folder", "excluded folder".
const char* folderNoun(FolderPurpose purpose);

// The emulator's folders of one purpose in rank order (ties keep the store's order). Caller holds
// the store lock.
std::vector<GameFolder*> foldersOfPurpose(Store& store, const std::string& emulatorId, FolderPurpose purpose)
    QN_REQUIRES(store.mutex);

// Adds the normalised path as a folder of the purpose, ranked below the others, unless the emulator
// already has that folder for the purpose, or the path is not valid UTF-8; then why (when given;
// else a message, for a path that is not UTF-8) says so and nothing changes.
bool addGameFolder(const std::string& emulatorId, FolderPurpose purpose, const std::string& path,
                   std::string* why = nullptr);
// The folder picker; a chosen folder is added, a duplicate ignored.
void addGameFolderFromPicker(const std::string& emulatorId, FolderPurpose purpose) QN_REQUIRES(uiThread);
// The clipboard's folder path; a duplicate is reported in a "Paste path" message.
void addGameFolderFromClipboard(const std::string& emulatorId, FolderPurpose purpose);

// Swaps the folder at index with its neighbour (step -1 up, +1 down) within its purpose and renumbers
// the purpose 0, 1, 2, ... Out-of-range moves change nothing.
void moveGameFolder(const std::string& emulatorId, FolderPurpose purpose, size_t index, int step);
// Asks before removing one folder record; the files on disk and the games stay.
void confirmRemove(const std::string& folderId, const std::string& noun);

// The clipboard text as an existing folder's path in UTF-8; none with the reason for the user in
// `why` (clipboard may be null: nothing on it).
std::optional<std::string> folderPathFromText(const char* clipboard, std::string& why);
// The same on the clipboard, showing the reason in a "Paste path" message.
std::optional<std::string> folderPathFromClipboard();

// The pending list of a new emulator: appends the normalised path unless the list has it already,
// which a "Paste path" message then says, or it is not valid UTF-8 (checkUtf8Path). True when
// appended.
bool addPendingFolder(std::vector<std::string>& pending, const std::string& path);
// Every pending path, in order, becomes a game folder of the new emulator.
void addPendingFolders(const std::string& emulatorId, const std::vector<std::string>& pending);

}  // namespace qn
