#include "covers/local_cover.h"

#include <algorithm>
#include <set>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/game.h"
#include "library/scan/title_keys.h"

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

// The distinct words of the (lower-cased) text that are long enough to count, sorted.
std::vector<std::string> longWords(const std::string& lowerText) {
    std::vector<std::string> kept;
    for (std::string& word : titles::words(lowerText)) {
        // Length in UTF-16 units, as the rest of the title code measures words.
        if (utf8ToWide(word).size() >= kShortestWord) kept.push_back(std::move(word));
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

size_t sharedCount(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t shared = 0;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared;
}

CoverFolderListing readListing(const std::string& folder) {
    CoverFolderListing listing;
    for (const DirEntry& entry : listDirectory(folder)) {
        if (entry.hidden) continue;
        if (entry.isDirectory) {
            if (coverFolderNames().count(toLower(entry.name))) listing.coverFolders.push_back(entry.path);
        } else if (imageExtensions().count(fileExtension(entry.name))) {
            std::string stem = toLower(fileStem(entry.name));
            std::vector<std::string> words = longWords(stem);
            listing.images.push_back({normalizePath(entry.path), std::move(stem), std::move(words)});
        }
    }
    return listing;
}

}  // namespace

const CoverFolderListing& CoverFolderListings::of(const std::string& folder) {
    auto [it, added] = listings_.try_emplace(folder);
    if (added) it->second = readListing(folder);
    return it->second;
}

std::string findLocalCover(const std::string& romPath, const std::string& title, const std::string& stem) {
    CoverFolderListings listings;
    return findLocalCover(romPath, title, stem, listings);
}

std::string findLocalCover(const std::string& romPath, const std::string& title, const std::string& stem,
                           CoverFolderListings& listings) {
    // The server chose the pieces of such a path; it names no folder of this computer.
    if (isRommVirtualPath(romPath)) return {};
    const std::string path = normalizePath(romPath);
    const std::string start = dirExists(path) ? path : parentPath(path);
    if (start.empty()) return {};
    const std::vector<std::string> titleWords = longWords(toLower(title + " " + stem));
    const std::string stemKey = toLower(trim(stem));
    if (titleWords.empty() && stemKey.empty()) return {};

    // The game's folder and its cover folders, then the same one and two levels up. A folder met
    // twice is searched once: a second look can only tie, and ties keep the first image.
    std::vector<std::string> folders;
    auto add = [&](const std::string& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    std::string current = start;
    for (int level = 0; level < kLevels; ++level) {
        add(current);
        for (const std::string& sub : listings.of(current).coverFolders) add(sub);
        const std::string parent = parentPath(current);
        if (parent.empty() || parent == current) break;
        current = parent;
    }

    int best = 0;
    std::string result;
    for (const std::string& folder : folders) {
        for (const CoverFolderListing::Image& image : listings.of(folder).images) {
            int score = kSharedWordScore * static_cast<int>(sharedCount(titleWords, image.words));
            if (!stemKey.empty() && image.lowerStem.find(stemKey) != std::string::npos) score += kWholeStemScore;
            if (score > best) {
                best = score;
                result = image.path;
            }
        }
    }
    return result;
}

}  // namespace qn::covers
