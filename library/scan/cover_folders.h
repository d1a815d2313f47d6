#pragma once
// Cover pictures kept in an emulator's cover folders: indexed once per scan by the significant
// words of their file names, then offered to each game whose title and file name hold every
// word of the picture, best fit first.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/paths.h"
#include "library/model/game_folder.h"

namespace qn::scanner {

const std::set<std::string>& coverImageExtensions();
const std::set<std::string>& coverStopWords();

struct CoverImage {
    std::string path;             // normalised
    std::set<std::string> words;  // never empty
    int32_t order = 0;            // 1, 2, 3, ... in indexing order within one map
};

// Lower-cased emulator id -> that emulator's pictures in indexing order.
using CoverMap = std::map<std::string, std::vector<CoverImage>>;

// Indexes the pictures of every folder of purpose covers, by folder sortOrder (stable).
CoverMap coverMap(const std::vector<GameFolder>& folders);
// Appends the visible files of the folder and of its visible sub-folders, down to six levels
// below the folder at depth 0, each folder's entries in listing order, sub-folders walked in place.
// A folder reached again (through a link) is not listed again. On a job asked to cancel, no more
// folders are listed (job_runner.h): what it gives then is incomplete.
void listFilesRecursive(const std::string& folder, int depth, std::vector<DirEntry>& out);

// The lower-cased words of the text without digits and without the cover stop words.
std::set<std::string> significantWords(const std::string& text);

// The pictures of one emulator filed by word, so that a game meets only the pictures filed
// under one of its own words instead of every picture. Every word of a picture is a key of
// byWord; each picture is filed under one of its words only (its rarest). A picture's words are
// also kept as the addresses of their entries, so that the subset test compares addresses
// instead of texts. Refers to the list it was built from; it can be moved but not copied.
struct CoverIndex {
    using Word = std::pair<const std::string, std::vector<size_t>>;

    const std::vector<CoverImage>* images = nullptr;
    // Looked up by a view of a word, so that a game's words need not become strings.
    struct WordHash {
        using is_transparent = void;
        size_t operator()(std::string_view word) const { return std::hash<std::string_view>()(word); }
    };
    std::unordered_map<std::string, std::vector<size_t>, WordHash, std::equal_to<>> byWord;
    std::vector<std::vector<const Word*>> wordsOf;  // per picture, in ascending address order
    // Per picture, one bit per word (wordBit): a picture with a bit the game's words lack
    // cannot fit, which spares most subset tests.
    std::vector<uint64_t> wordBitsOf;

    CoverIndex() = default;
    CoverIndex(CoverIndex&&) = default;
    CoverIndex& operator=(CoverIndex&&) = default;
    CoverIndex(const CoverIndex&) = delete;
    CoverIndex& operator=(const CoverIndex&) = delete;
};
CoverIndex indexCovers(const std::vector<CoverImage>& images);
inline uint64_t wordBit(const CoverIndex::Word* word) {
    return uint64_t{1} << (std::hash<const CoverIndex::Word*>()(word) / alignof(CoverIndex::Word) % 64);
}

// The lists one match works in. A scan keeps one from game to game, so that matching many thousand
// games does not allocate them for each; images holds the answer of the last match.
struct CoverMatchLists {
    std::vector<const CoverIndex::Word*> known;         // the game's words some picture has
    std::vector<std::string> unknown;                   // the game's other words
    std::vector<std::pair<const CoverImage*, double>> fitting;  // with their scores
    std::vector<const CoverImage*> images;
};

// The fitting pictures, best first: a higher Dice score of the word sets, then the lower order.
std::vector<const CoverImage*> matchCoverImages(const std::string& title, const std::string& launchPath,
                                                const CoverIndex& covers);
// The same into lists.images.
void matchCoverImages(const std::string& title, const std::string& launchPath, const CoverIndex& covers,
                      CoverMatchLists& lists);
// Their paths: a higher Dice score of the word sets, then the
// lower order. Empty when none fits.
std::vector<std::string> findCoverImages(const std::string& title, const std::string& launchPath,
                                         const CoverIndex& covers);
std::vector<std::string> findCoverImages(const std::string& title, const std::string& launchPath,
                                         const CoverIndex& covers, CoverMatchLists& lists);
std::vector<std::string> findCoverImages(const std::string& title, const std::string& launchPath,
                                         const std::vector<CoverImage>& covers);

}  // namespace qn::scanner
