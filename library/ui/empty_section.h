#pragma once
// What the cover grid says when the shown section has no tiles: each empty section names what
// fills it (playing for Recent, Manage Collections for a collection, a search or a filter that
// matches nothing), and only a library with no game at all asks for game folders.
#include <string>

#include "library/ui/section.h"

namespace qn {

struct EmptySection {
    Section section = Section::All;
    bool libraryEmpty = false;  // the library holds no game at all
    std::string searchText;
    bool severalFoldersOnly = false;  // "In several folders"
};

std::string emptySectionText(const EmptySection& shown);

}  // namespace qn
