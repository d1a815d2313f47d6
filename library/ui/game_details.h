#pragma once
// What the inspector does to the game it shows, apart from drawing: the library name, the sort
// numerals, a PC game's path, the storefront systems, the collections it is in, "Launch with", the
// cover choices and the storefront platform check. Each change is to the record passed in; the
// caller saves it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"

namespace qn {

struct Emulator;
struct Game;
namespace links {
struct Group;
}

// "Name in library" edited to text: true when the game changed. A blank text changes nothing while
// the field is being edited; the game's own title clears the display name.
bool editLibraryName(Game& game, const std::string& text);
// The field was left: a blank text with a display name set clears it and shows the title again.
bool leaveLibraryName(Game& game, std::string& text);
// "Ignore Roman numerals when sorting": true when ticked, unset (not false) when not.
void setIgnoresRomanNumerals(Game& game, bool ignore);
// A PC game's "Game path" edited to text: stored normalised unless blank or not valid UTF-8 (which
// checkUtf8Path says); true when stored.
bool editPcGamePath(Game& game, const std::string& text);

// A storefront game counts as installed unless it is known not to be.
bool shownAsInstalled(const Game& game);
// The systems a storefront game is known to run on ("windows", "mac", "linux" in a comma list):
// its stored list, with Windows added for an installed game; "windows" alone for an installed game
// without a list; none for a game that is not installed and has no list.
std::optional<std::string> knownSystems(const Game& game);

// A collection the game is in, and why: "Picked" or "All of " and the source that takes it in.
struct CollectionMembership {
    std::string name;
    std::string reason;
};
std::vector<CollectionMembership> collectionMemberships(Store& store, const Game& game,
                                                        const std::vector<links::Group>& groups)
    QN_REQUIRES(store.mutex);

// "Launch with" for an emulator game.
struct LaunchWithChoice {
    std::string defaultId;          // the group default's id, else the game's own emulator
    std::string defaultLabel;       // its name (or "Library emulator") and " (default)"
    std::string overrideId;         // the chosen other emulator; "" when none, stale or the default
    std::string groupName;          // the link group's name when the game's emulator is linked
    std::vector<Emulator*> others;  // every other emulator, in display order
    Emulator* commandLineEmulator = nullptr;  // the override, else the default; null when gone
};
LaunchWithChoice launchWithChoice(Store& store, const Game& game) QN_REQUIRES(store.mutex);

// Cover choices.
void chooseCoverImage(Game& game, const std::string& path);  // the picked file becomes the cover
void useCoverOption(Game& game, size_t index);
void moveCoverOption(Game& game, size_t index, int step);    // swaps with the neighbour
void removeCoverOption(Game& game, size_t index);            // every equal entry goes
void clearCurrentCover(Game& game);
// The label of a detected cover: a web address whole, else its file name; cut to 43 bytes and
// "..." when longer than 46.
std::string coverOptionLabel(const std::string& key);
// "Link 1 suggested disc", "Link 2 suggested discs".
std::string suggestedDiscsLabel(size_t count);

// The storefront platform check. The job's body: asks the store and hands the answer to the UI
// thread. fetch gives the comma list of systems, or none when the store did not answer.
using PlatformFetcher = std::function<std::optional<std::string>(Storefront, const std::string& storeGameId)>;
void platformCheckJob(const std::string& gameId, Storefront storefront, const std::string& storeGameId,
                      const PlatformFetcher& fetch);
// On the UI thread: stores the answer, or marks the check failed ("Unknown" until restart).
void finishPlatformCheck(const std::string& gameId, const std::optional<std::string>& platforms) QN_REQUIRES(uiThread);
// Marks the check running and starts the job. An empty fetch asks the store (fetchPlatforms).
void startPlatformCheck(const std::string& gameId, Storefront storefront, const std::string& storeGameId,
                        PlatformFetcher fetch = {}) QN_REQUIRES(uiThread);

}  // namespace qn
