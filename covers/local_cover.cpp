#include "covers/local_cover.h"

#include <string.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "covers/cover_jobs.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/game.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_text.h"

namespace qn::covers {
namespace {

// How many folder levels the search climbs, the game's own folder included.
constexpr int kLevels = 3;
// Shorter words ("of", "ii", "2") say nothing about which image belongs to a game.
constexpr size_t kShortestWord = 3;
constexpr int kSharedWordScore = 10;
constexpr int kWholeStemScore = 8;

const std::set<std::string>& imageExtensions() {
    static const std::set<std::string> extensions = {"png", "jpg",  "jpeg", "webp", "gif",
                                                     "heic", "bmp", "tif",  "tiff", "avif"};
    return extensions;
}

const std::set<std::string>& coverFolderNames() {
    static const std::set<std::string> names = {"cover", "covers", "boxart", "art",
                                                "images", "image", "posters", "media"};
    return names;
}

// The distinct words of the (lower-cased) text that are long enough to count, in order.
std::vector<std::string> longWords(const std::string& lowerText) {
    std::vector<std::string> kept;
    for (std::string& word : titles::words(lowerText)) {
        // Length in UTF-16 units, as the rest of the title code measures words; a unit takes at
        // least one byte, so shorter byte strings need no count.
        if (word.size() < kShortestWord || (!titles::isAsciiText(word) && titles::unitCount(word) < kShortestWord)) {
            continue;
        }
        // A title has a handful of words: a look along them beats sorting.
        if (std::find(kept.begin(), kept.end(), word) == kept.end()) kept.push_back(std::move(word));
    }
    return kept;
}

CoverFolderListing readListing(const std::string& folder) {
    CoverFolderListing listing;
    std::optional<std::vector<DirEntry>> entries = readDirectory(folder);
    if (!entries) return listing;
    // Only the cover folders and the images need the listing's order (of equal images the first
    // wins): a game folder's thousands of other names are not sorted.
    std::vector<DirEntry> kept;
    listing.fileNames.reserve(entries->size());
    for (DirEntry& entry : *entries) {
        if (!entry.isDirectory) listing.fileNames.insert(entry.name);
        if (entry.hidden) continue;
        if (entry.isDirectory ? coverFolderNames().count(toLower(entry.name)) > 0
                              : imageExtensions().count(fileExtension(entry.name)) > 0) {
            kept.push_back(std::move(entry));
        }
    }
    sortListing(kept);
    for (const DirEntry& entry : kept) {
        if (entry.isDirectory) {
            listing.coverFolders.push_back(entry.path);
        } else {
            const uint32_t index = static_cast<uint32_t>(listing.imagePaths.size());
            listing.imagePaths.push_back(normalizePath(entry.path));
            const std::string stem = toLower(fileStem(entry.name));
            for (const std::string& word : longWords(stem)) listing.imagesByWord[word].push_back(index);
            listing.joinedStems += stem;
            listing.stemEnds.push_back(listing.joinedStems.size());
            listing.joinedStems += '\0';
        }
    }
    return listing;
}

// The game's own folder: the path itself when it is a folder (a folder game), else its parent.
// The parent's listing already says whether the name is a plain file, which spares most games a
// look at the disk.
std::string startFolder(const std::string& path, CoverFolderListings& listings) {
    const std::string parent = parentPath(path);
    if (!parent.empty() && listings.of(parent).fileNames.count(fileName(path))) return parent;
    return dirExists(path) ? path : parent;
}

// A word that every image stem holding the whole key holds as a word of its own, so only the
// images indexed under it need a look: a long word of an ASCII key with a non-word character on
// both sides inside the key. None when the key has no such word.
std::optional<std::string> anchorWord(const std::string& key) {
    if (!titles::isAsciiText(key)) return std::nullopt;
    for (size_t at = 0; at < key.size();) {
        size_t end = at;
        while (end < key.size() && titles::isWordChar(static_cast<char16_t>(key[end]))) ++end;
        if (end == at) {
            ++at;
            continue;
        }
        if (at > 0 && end < key.size() && end - at >= kShortestWord) return key.substr(at, end - at);
        at = end;
    }
    return std::nullopt;
}

// The folder's best image for the game: the first of the highest score above best, or none.
void scoreFolder(const CoverFolderListing& listing, const std::vector<std::string>& titleWords,
                 const std::string& stemKey, int& best, std::string& result) {
    if (listing.imagePaths.empty()) return;
    // Made on the first point: most games share nothing with most folders.
    std::vector<int> scores;
    auto add = [&](uint32_t index, int points) {
        if (scores.empty()) scores.resize(listing.imagePaths.size(), 0);
        scores[index] += points;
    };
    for (const std::string& word : titleWords) {
        const auto found = listing.imagesByWord.find(word);
        if (found == listing.imagesByWord.end()) continue;
        for (const uint32_t index : found->second) add(index, kSharedWordScore);
    }
    if (!stemKey.empty()) {
        const std::string_view stems = listing.joinedStems;
        auto stemOf = [&](size_t index) {
            const size_t begin = index == 0 ? 0 : listing.stemEnds[index - 1] + 1;
            return stems.substr(begin, listing.stemEnds[index] - begin);
        };
        if (const std::optional<std::string> anchor = anchorWord(stemKey)) {
            const auto found = listing.imagesByWord.find(*anchor);
            if (found != listing.imagesByWord.end()) {
                for (const uint32_t index : found->second) {
                    if (stemOf(index).find(stemKey) != std::string_view::npos) add(index, kWholeStemScore);
                }
            }
        } else {
            for (size_t at = 0; at < stems.size();) {
                const void* hit = memmem(stems.data() + at, stems.size() - at, stemKey.data(), stemKey.size());
                if (hit == nullptr) break;
                const size_t offset = static_cast<const char*>(hit) - stems.data();
                // The image whose stem holds the hit; its other hits count no more.
                const size_t index = std::upper_bound(listing.stemEnds.begin(), listing.stemEnds.end(), offset) -
                                     listing.stemEnds.begin();
                add(static_cast<uint32_t>(index), kWholeStemScore);
                at = listing.stemEnds[index] + 1;
            }
        }
    }
    for (size_t index = 0; index < scores.size(); ++index) {
        if (scores[index] > best) {
            best = scores[index];
            result = listing.imagePaths[index];
        }
    }
}

}  // namespace

const CoverFolderListing& CoverFolderListings::of(const std::string& folder) {
    auto [it, added] = listings_.try_emplace(folder);
    // A folder may lie on a slow drive: once the program is closing, none is listed any more (what
    // is found then is not kept anyway).
    if (added && !coverJobsClosing()) it->second = readListing(folder);
    return it->second;
}

const std::vector<const CoverFolderListing*>& CoverFolderListings::searchedFrom(const std::string& start) {
    auto [it, added] = searchOrders_.try_emplace(start);
    if (!added) return it->second;
    // A folder met twice is searched once: a second look can only tie, and ties keep the first
    // image.
    std::vector<const CoverFolderListing*>& folders = it->second;
    auto add = [&](const CoverFolderListing& listing) {
        if (std::find(folders.begin(), folders.end(), &listing) == folders.end()) folders.push_back(&listing);
    };
    std::string current = start;
    for (int level = 0; level < kLevels; ++level) {
        const CoverFolderListing& listing = of(current);
        add(listing);
        for (const std::string& sub : listing.coverFolders) add(of(sub));
        std::string parent = parentPath(current);
        if (parent.empty() || parent == current) break;
        current = std::move(parent);
    }
    return folders;
}

std::string findLocalCover(const std::string& romPath, const std::string& title, const std::string& stem) {
    CoverFolderListings listings;
    return findLocalCover(romPath, title, stem, listings);
}

std::string findLocalCover(const std::string& romPath, const std::string& title, const std::string& stem,
                           CoverFolderListings& listings) {
    // The server chose the pieces of such a path; it names no folder of this computer.
    if (isRommVirtualPath(romPath)) return {};
    const std::vector<std::string> titleWords = longWords(toLower(title + " " + stem));
    const std::string stemKey = toLower(trim(stem));
    if (titleWords.empty() && stemKey.empty()) return {};
    const std::string path = normalizePath(romPath);
    if (path.empty()) return {};
    const std::string start = startFolder(path, listings);
    if (start.empty()) return {};

    int best = 0;
    std::string result;
    for (const CoverFolderListing* listing : listings.searchedFrom(start)) {
        scoreFolder(*listing, titleWords, stemKey, best, result);
    }
    return result;
}

}  // namespace qn::covers
