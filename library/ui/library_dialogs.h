#pragma once
// The Library tab's two small dialogs: "Link Discs", which picks the discs of one game's multi-disc
// set, and "Rename linked emulators", which names a link group's sidebar row.
#include <set>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/model/store.h"

namespace qn {

struct Game;
// While libraryState().linkDiscsGameId is set; the caller holds the store lock.
void drawLinkDiscsWindow(Store& store) QN_REQUIRES(store.mutex);
// While libraryState().renameGroupId is set.
void drawRenameGroupPopup() QN_REQUIRES(uiThread);

// The games offered as discs of the game: those of its emulator or its link group's emulators
// whose title or file name holds the filter, in title order. The caller holds the store lock.
std::vector<const Game*> linkDiscCandidates(Store& store, const Game& game, const std::string& filter)
    QN_REQUIRES(store.mutex);
// "Save" of Link Discs: the set becomes the picked games (two or more), or the game leaves its set.
void saveLinkedDiscs(Store& store, const std::string& gameId, const std::set<std::string>& picked)
    QN_REQUIRES(store.mutex);

}  // namespace qn
