#pragma once
// Box art the user keeps beside the games: an image named like the game in the game's folder, in
// a cover folder inside it ("covers", "boxart", ...), or up to two folder levels higher. The best
// image is the one whose name shares the most words of three or more characters with the game's
// title and file name; an image whose name holds the whole file name scores more. Read-only: it
// lists folders and never opens, creates or changes a file. Once the program is closing
// (cover_jobs.h) it lists no more folders, which may lie on a slow drive, and finds nothing there.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qn::covers {

// What the search needs of one folder, read once: its cover sub-folders, the names of its plain
// files, and its image files in listing order, indexed by the long words of their lower-cased
// stems, with those stems joined (NUL between them) so a pass can look for a text in all at once.
struct CoverFolderListing {
    std::vector<std::string> coverFolders;
    std::unordered_set<std::string> fileNames;
    std::vector<std::string> imagePaths;  // normalised
    std::unordered_map<std::string, std::vector<uint32_t>> imagesByWord;
    std::string joinedStems;
    std::vector<size_t> stemEnds;  // where each image's stem ends in joinedStems
};

// The folders one pass has listed. A pass over many games in few folders lists each folder once
// instead of once per game. Not thread-safe: one per pass.
class CoverFolderListings {
public:
    const CoverFolderListing& of(const std::string& folder);
    // The folders searched for a game whose own folder is start, in search order: start and its
    // cover folders, then the same one and two levels up, each folder once.
    const std::vector<const CoverFolderListing*>& searchedFrom(const std::string& start);
    size_t foldersListed() const { return listings_.size(); }

private:
    std::unordered_map<std::string, CoverFolderListing> listings_;
    std::unordered_map<std::string, std::vector<const CoverFolderListing*>> searchOrders_;
};

// The normalised path of the best matching image for the game at romPath (a file, or a folder
// that is the game), or "" when no image shares anything with it. A RomM game not on this
// computer has no folder here and gets "".
std::string findLocalCover(const std::string& romPath, const std::string& title, const std::string& stem);
// The same, reading folders through the pass's listings.
std::string findLocalCover(const std::string& romPath, const std::string& title, const std::string& stem,
                           CoverFolderListings& listings);

}  // namespace qn::covers
