#pragma once
#include <string>

namespace qn {

// One tile of the current library section, copied out of the store so the grid never needs it.
struct LibraryTile {
    std::string id;
    std::string title;       // display title
    std::string coverUrl;    // URL, local path or empty
    float coverAspect = 2.0f / 3.0f;  // width / height
    std::string emulatorKey;  // lower-cased id of the group's default emulator, else of the game's own
    bool notOnThisPc = false;   // a RomM game whose file is only on the server
    bool notInstalled = false;  // a storefront game known to be not installed
    std::string romPath;
    bool isRecommendation = false;
    std::string storeName;  // "Steam", "Epic Games", "GOG" or empty

    bool operator==(const LibraryTile&) const = default;
};

}  // namespace qn
