#include "library/scan/cover_folders.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "foundation/job_runner.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/scan/folder_listing.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_regex.h"
#include "platform/files.h"

namespace qn::scanner {
namespace {

constexpr int kDeepestLevel = 7;
constexpr std::string_view kStopWords[] = {"cover", "covers", "art",       "image", "img",
                                           "scan",  "poster", "wallpaper", "game"};  // the cover folder is level 0; level 7 is not listed

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The name without its picture extensions: "Zelda.png.jpg" -> "Zelda".
std::string withoutPictureExtensions(std::string name) {
    for (std::string extension = fileExtension(name);
         !extension.empty() && coverImageExtensions().count(extension);
         extension = fileExtension(name)) {
        name = name.substr(0, name.rfind('.'));
    }
    return name;
}

}  // namespace

const std::set<std::string>& coverImageExtensions() {
    static const std::set<std::string> extensions = {"png", "jpg",  "jpeg", "webp", "gif",
                                                     "heic", "bmp", "tif",  "tiff", "avif"};
    return extensions;
}

const std::set<std::string>& coverStopWords() {
    static const std::set<std::string> words(std::begin(kStopWords), std::end(kStopWords));
    return words;
}

// The stop words by length, for a test that costs no tree walk: a scan asks for every word of
// every game.
bool isStopWord(std::string_view word) {
    switch (word.size()) {
        case 3: return word == "art" || word == "img";
        case 4: return word == "scan" || word == "game";
        case 5: return word == "cover" || word == "image";
        case 6: return word == "covers" || word == "poster";
        case 9: return word == "wallpaper";
        default: return false;
    }
}

// Hands each significant word of the text to visit, lower-cased, in order and possibly repeated.
// A word is handed as a view that lasts only for the call.
template <typename Visit>
void forEachSignificantWord(std::string_view text, Visit&& visit) {
    if (!isAscii(text)) {
        for (const std::string& word : titles::words(toLower(std::string(text)))) {
            if (!word.empty() && !isStopWord(word) &&
                std::none_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                visit(std::string_view(word));
            }
        }
        return;
    }
    // ASCII text needs no Unicode tables: its word characters are exactly the letters and digits.
    static constexpr auto kinds = [] {
        std::array<unsigned char, 256> table{};  // 0 between words, 1 a letter, 2 a digit
        for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = 1;
        for (int c = '0'; c <= '9'; ++c) table[c] = 2;
        return table;
    }();
    auto kindOf = [&](size_t i) { return kinds[static_cast<unsigned char>(text[i])]; };
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        while (i < size && kindOf(i) == 0) ++i;
        const size_t start = i;
        unsigned char seen = 0;
        for (unsigned char kind; i < size && (kind = kindOf(i)) != 0; ++i) seen |= kind;
        if (i == start || (seen & 2) != 0) continue;
        // Lower-cased in place on the stack first: most words are short, and stop words never
        // become strings.
        char lowered[16];
        const size_t length = i - start;
        if (length <= sizeof lowered) {
            for (size_t k = 0; k < length; ++k) {
                const char c = text[start + k];
                lowered[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
            const std::string_view word(lowered, length);
            if (!isStopWord(word)) visit(word);
            continue;
        }
        std::string word(text.substr(start, length));
        for (char& c : word) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (!isStopWord(word)) visit(std::string_view(word));
    }
}

// Appends the significant words of the text, unsorted and possibly repeated.
void appendSignificantWords(std::string_view text, std::vector<std::string>& out) {
    forEachSignificantWord(text, [&](std::string_view word) { out.emplace_back(word); });
}

// Each bracket tag ("[!]", "[T+Fre]": a "[", anything but "]", then "]") replaced by one blank,
// as the pattern \[[^\]]*\] would replace it; a text past the pattern engine's bound is left whole.
std::string withoutBracketTags(std::string_view text) {
    if (text.size() > titles::kMaxSearchedLength) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '[') {
            if (const size_t close = text.find(']', i + 1); close != std::string_view::npos) {
                out += ' ';
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::set<std::string> significantWords(const std::string& text) {
    std::vector<std::string> words;
    appendSignificantWords(text, words);
    return std::set<std::string>(words.begin(), words.end());
}

namespace {

struct IdentityLess {
    bool operator()(const platform::FileIdentity& a, const platform::FileIdentity& b) const {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
};
using VisitedFolders = std::set<platform::FileIdentity, IdentityLess>;

// Each folder is listed once, however many links lead to it: links that lead back up the tree
// would otherwise have the walk list the same folders over and over, for each path of links.
// A job asked to cancel lists nothing more: what it has is incomplete, and its caller stops too.
void listFilesOnce(const std::string& folder, int depth, std::vector<DirEntry>& out, VisitedFolders& visited) {
    if (depth >= kDeepestLevel || currentJobCancelled()) return;
    const std::optional<platform::FileIdentity> identity = platform::fileIdentity(folder);
    if (!identity || !visited.insert(*identity).second) return;
    const auto entries = listFolder(folder);
    if (!entries) return;
    for (const DirEntry& entry : *entries) {
        if (entry.hidden) continue;
        if (entry.isDirectory) {
            listFilesOnce(entry.path, depth + 1, out, visited);
        } else {
            out.push_back(entry);
        }
    }
}

}  // namespace

void listFilesRecursive(const std::string& folder, int depth, std::vector<DirEntry>& out) {
    VisitedFolders visited;
    listFilesOnce(folder, depth, out, visited);
}

CoverMap coverMap(const std::vector<GameFolder>& folders) {
    std::vector<const GameFolder*> coverFolders;
    for (const GameFolder& folder : folders) {
        if (folderPurposeFromString(folder.folderPurpose) == FolderPurpose::Covers) coverFolders.push_back(&folder);
    }
    std::stable_sort(coverFolders.begin(), coverFolders.end(),
                     [](const GameFolder* a, const GameFolder* b) { return a->sortOrder < b->sortOrder; });

    CoverMap map;
    int32_t order = 0;
    for (const GameFolder* folder : coverFolders) {
        if (folder->emulatorID.empty() || !dirExists(folder->folderPath)) continue;
        std::vector<DirEntry> files;
        listFilesRecursive(folder->folderPath, 0, files);
        std::vector<CoverImage>* images = nullptr;
        for (const DirEntry& file : files) {
            if (!coverImageExtensions().count(fileExtension(file.name))) continue;
            std::set<std::string> words = significantWords(withoutPictureExtensions(file.name));
            if (words.empty()) continue;
            if (!images) images = &map[toLower(folder->emulatorID)];
            images->push_back(CoverImage{normalizePath(file.path), std::move(words), ++order});
        }
    }
    return map;
}

CoverIndex indexCovers(const std::vector<CoverImage>& images) {
    CoverIndex index;
    index.images = &images;
    for (const CoverImage& image : images) {
        for (const std::string& word : image.words) index.byWord[word];
    }
    // Filing each picture under its rarest word keeps the lists a game walks short.
    std::unordered_map<const CoverIndex::Word*, size_t> frequency;
    index.wordsOf.resize(images.size());
    index.wordBitsOf.resize(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        for (const std::string& word : images[i].words) {
            const CoverIndex::Word* entry = &*index.byWord.find(word);
            index.wordsOf[i].push_back(entry);
            index.wordBitsOf[i] |= wordBit(entry);
            ++frequency[entry];
        }
        std::sort(index.wordsOf[i].begin(), index.wordsOf[i].end(), std::less<const CoverIndex::Word*>());
    }
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string* rarest = nullptr;
        size_t fewest = 0;
        for (const std::string& word : images[i].words) {
            const size_t count = frequency[&*index.byWord.find(word)];
            if (!rarest || count < fewest) {
                rarest = &word;
                fewest = count;
            }
        }
        if (rarest) index.byWord[*rarest].push_back(i);
    }
    return index;
}

std::vector<const CoverImage*> matchCoverImages(const std::string& title, const std::string& launchPath,
                                                const CoverIndex& covers) {
    CoverMatchLists lists;
    matchCoverImages(title, launchPath, covers, lists);
    return std::move(lists.images);
}

void matchCoverImages(const std::string& title, const std::string& launchPath, const CoverIndex& covers,
                      CoverMatchLists& lists) {
    std::vector<const CoverImage*>& images = lists.images;
    images.clear();
    if (!covers.images || covers.images->empty()) return;
    std::string_view stem = launchPath;  // the stem: pictures never name the folders
    if (const size_t slash = stem.rfind('/'); slash != std::string_view::npos) stem.remove_prefix(slash + 1);
    if (const size_t dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
    const std::string withoutTags =
        stem.find('[') == std::string_view::npos ? std::string() : withoutBracketTags(stem);
    const std::string_view cleanStem = withoutTags.empty() ? stem : std::string_view(withoutTags);
    // The game words that some picture has, as their entries in the index; the others only
    // count, for the score. Words are looked up as they are found, without becoming strings, and
    // repeats among the known ones are told by address.
    std::vector<const CoverIndex::Word*>& known = lists.known;
    std::vector<std::string>& unknown = lists.unknown;
    known.clear();
    unknown.clear();
    bool anyWord = false;
    auto note = [&](std::string_view word) {
        anyWord = true;
        if (const auto entry = covers.byWord.find(word); entry != covers.byWord.end()) {
            known.push_back(&*entry);
        } else if (std::find(unknown.begin(), unknown.end(), word) == unknown.end()) {
            unknown.emplace_back(word);
        }
    };
    forEachSignificantWord(title, note);
    if (cleanStem != title) forEachSignificantWord(cleanStem, note);
    if (!anyWord || known.empty()) return;
    const std::less<const CoverIndex::Word*> byAddress;
    std::sort(known.begin(), known.end(), byAddress);
    known.erase(std::unique(known.begin(), known.end()), known.end());
    const size_t distinctWords = known.size() + unknown.size();
    uint64_t knownBits = 0;
    for (const CoverIndex::Word* word : known) knownBits |= wordBit(word);

    auto& fitting = lists.fitting;
    fitting.clear();
    for (const CoverIndex::Word* word : known) {
        for (size_t i : word->second) {
            if ((covers.wordBitsOf[i] & ~knownBits) != 0) continue;  // a word of the picture is missing
            const std::vector<const CoverIndex::Word*>& pictureWords = covers.wordsOf[i];
            if (!std::includes(known.begin(), known.end(), pictureWords.begin(), pictureWords.end(), byAddress))
                continue;
            const CoverImage& image = (*covers.images)[i];
            const double x = static_cast<double>(image.words.size()) / static_cast<double>(distinctWords);
            fitting.push_back({&image, 2.0 * x / (x + 1.0)});
        }
    }
    std::sort(fitting.begin(), fitting.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first->order < b.first->order;
    });
    for (const auto& [image, score] : fitting) images.push_back(image);
}

std::vector<std::string> findCoverImages(const std::string& title, const std::string& launchPath,
                                         const CoverIndex& covers) {
    CoverMatchLists lists;
    return findCoverImages(title, launchPath, covers, lists);
}

std::vector<std::string> findCoverImages(const std::string& title, const std::string& launchPath,
                                         const CoverIndex& covers, CoverMatchLists& lists) {
    matchCoverImages(title, launchPath, covers, lists);
    std::vector<std::string> paths;
    for (const CoverImage* image : lists.images) paths.push_back(image->path);
    return paths;
}

std::vector<std::string> findCoverImages(const std::string& title, const std::string& launchPath,
                                         const std::vector<CoverImage>& covers) {
    return findCoverImages(title, launchPath, indexCovers(covers));
}

}  // namespace qn::scanner
