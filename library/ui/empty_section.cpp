/*
 * Turns the state of an empty view into one message; the checks run in order and the first that
 * applies wins, so the switch decides only when the library has games and neither a search nor the
 * folder filter is on.
 */
#include "library/ui/empty_section.h"

namespace qn {

std::string emptySectionText(const EmptySection& shown) {
    // Comes before the libraryEmpty test because Discover lists games the user does not own, so
    // adding game folders would not fill it.
    if (shown.section == Section::Discover) {
        return "Nothing to recommend: you already have every game on the list, or hid the rest.";
    }
    if (shown.libraryEmpty) {
        return "No games here yet. Add game folders to your emulators on the Emulators tab, then click Scan Paths.";
    }
    if (!shown.searchText.empty()) return "No games match \u201C" + shown.searchText + "\u201D.";
    if (shown.severalFoldersOnly) return "No game here lies in more than one of its emulator's game folders.";
    switch (shown.section) {
    case Section::Recent: return "Games you play appear here.";
    case Section::PcGames:
        return "No PC games yet. Add one with + Add Game, or click Import Storefront Installed Games.";
    case Section::Emulator:
    case Section::Group:
        return "No games for this emulator yet. Add its game folders on the Emulators tab, then click Scan Paths.";
    case Section::Collection: return "No games in this collection yet. Add games or platforms to it in Manage Collections.";
    default:
        return "No games here yet. Add game folders to your emulators on the Emulators tab, then click Scan Paths.";
    }
}

}  // namespace qn
