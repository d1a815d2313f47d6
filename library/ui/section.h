#pragma once

namespace qn {

// The page the Library tab shows.
enum class Section : int {
    Recent = 0,
    All = 1,
    PcGames = 2,
    Emulator = 3,
    Group = 4,
    Collection = 5,
    CollectionsManager = 6,
    StorefrontManager = 7,
    Romm = 8,
    CoverArt = 9,
    Discover = 10,
    Achievements = 11,
    Support = 12,
};

}  // namespace qn
