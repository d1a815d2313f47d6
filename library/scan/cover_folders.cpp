#include "library/scan/cover_folders.h"

#include <algorithm>
#include <string_view>

#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/scan/folder_listing.h"
#include "library/scan/scan_text.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_regex.h"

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
    for (std::string extension = extensionOf(name);
         !extension.empty() && coverImageExtensions().count(extension);
         extension = extensionOf(name)) {
        name = name.substr(0, name.rfind('.'));
    }
    return name;
}

struct Candidate {
    const CoverImage* image;
    double score;
};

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
    for (std::string_view stop : kStopWords) {
        if (stop.size() == word.size() && stop == word) return true;
    }
    return false;
}

void keepIfSignificant(std::string_view word, std::vector<std::string>& out) {
    if (word.empty() || isStopWord(word)) return;
    if (std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    out.emplace_back(word);
}

// Appends the significant words of the text, unsorted and possibly repeated.
void appendSignificantWords(std::string_view text, std::vector<std::string>& out) {
    if (!isAscii(text)) {
        for (const std::string& word : titles::words(lowerText(std::string(text)))) keepIfSignificant(word, out);
        return;
    }
    // ASCII text needs no Unicode tables: its word characters are exactly the letters and digits.
    char word[64];
    size_t length = 0;
    bool tooLong = false;
    std::string longWord;
    auto flush = [&] {
        keepIfSignificant(tooLong ? std::string_view(longWord) : std::string_view(word, length), out);
        length = 0;
        tooLong = false;
        longWord.clear();
    };
    for (char c : text) {
        const bool digitOrLower = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!digitOrLower && !(c >= 'A' && c <= 'Z')) {
            flush();
            continue;
        }
        const char lower = digitOrLower ? c : static_cast<char>(c - 'A' + 'a');
        if (!tooLong && length == sizeof word) {
            tooLong = true;
            longWord.assign(word, length);
        }
        if (tooLong) {
            longWord += lower;
        } else {
            word[length++] = lower;
        }
    }
    flush();
}

std::set<std::string> significantWords(const std::string& text) {
    std::vector<std::string> words;
    appendSignificantWords(text, words);
    return std::set<std::string>(words.begin(), words.end());
}

void listFilesRecursive(const std::string& folder, int depth, std::vector<DirEntry>& out) {
    if (depth >= kDeepestLevel) return;
    const auto entries = listFolder(folder);
    if (!entries) return;
    for (const DirEntry& entry : *entries) {
        if (entry.hidden) continue;
        if (entry.isDirectory) {
            listFilesRecursive(entry.path, depth + 1, out);
        } else {
            out.push_back(entry);
        }
    }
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
            if (!coverImageExtensions().count(extensionOf(file.name))) continue;
            std::set<std::string> words = significantWords(withoutPictureExtensions(file.name));
            if (words.empty()) continue;
            if (!images) images = &map[lowerText(folder->emulatorID)];
            images->push_back(CoverImage{normalizePath(file.path), std::move(words), ++order});
        }
    }
    return map;
}

CoverIndex indexCovers(const std::vector<CoverImage>& images) {
    // Filing each picture under its rarest word keeps the lists a game walks short.
    std::unordered_map<std::string, size_t> frequency;
    for (const CoverImage& image : images) {
        for (const std::string& word : image.words) ++frequency[word];
    }
    CoverIndex index;
    index.images = &images;
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string* rarest = nullptr;
        for (const std::string& word : images[i].words) {
            if (!rarest || frequency[word] < frequency[*rarest]) rarest = &word;
        }
        if (rarest) index.byWord[*rarest].push_back(i);
    }
    return index;
}

std::vector<const CoverImage*> matchCoverImages(const std::string& title, const std::string& launchPath,
                                                const CoverIndex& covers) {
    if (!covers.images || covers.images->empty()) return {};
    static const titles::Pattern bracketTag = titles::makePattern(R"(\[[^\]]*\])", false);
    std::string_view stem = launchPath;  // the stem: pictures never name the folders
    if (const size_t slash = stem.rfind('/'); slash != std::string_view::npos) stem.remove_prefix(slash + 1);
    if (const size_t dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
    const std::string withoutTags = stem.find('[') == std::string_view::npos
                                        ? std::string()
                                        : titles::replaceMatches(std::string(stem), bracketTag, " ");
    const std::string_view cleanStem = withoutTags.empty() ? stem : std::string_view(withoutTags);
    // The words of the title and the stem, as one sorted list without repeats. The list is
    // kept between calls: a scan asks once per game.
    thread_local std::vector<std::string> gameWords;
    gameWords.clear();
    appendSignificantWords(title, gameWords);
    if (cleanStem != title) appendSignificantWords(cleanStem, gameWords);
    if (gameWords.empty()) return {};
    std::sort(gameWords.begin(), gameWords.end());
    gameWords.erase(std::unique(gameWords.begin(), gameWords.end()), gameWords.end());

    thread_local std::vector<Candidate> fitting;
    fitting.clear();
    for (const std::string& word : gameWords) {
        const auto filed = covers.byWord.find(word);
        if (filed == covers.byWord.end()) continue;
        for (size_t i : filed->second) {
            const CoverImage& image = (*covers.images)[i];
            if (!std::includes(gameWords.begin(), gameWords.end(), image.words.begin(), image.words.end()))
                continue;
            const double x = static_cast<double>(image.words.size()) / static_cast<double>(gameWords.size());
            fitting.push_back({&image, 2.0 * x / (x + 1.0)});
        }
    }
    std::sort(fitting.begin(), fitting.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.image->order < b.image->order;
    });
    std::vector<const CoverImage*> images;
    images.reserve(fitting.size());
    for (const Candidate& candidate : fitting) images.push_back(candidate.image);
    return images;
}

std::vector<std::string> findCoverImages(const std::string& title, const std::string& launchPath,
                                         const CoverIndex& covers) {
    std::vector<std::string> paths;
    for (const CoverImage* image : matchCoverImages(title, launchPath, covers)) paths.push_back(image->path);
    return paths;
}

std::vector<std::string> findCoverImages(const std::string& title, const std::string& launchPath,
                                         const std::vector<CoverImage>& covers) {
    return findCoverImages(title, launchPath, indexCovers(covers));
}

}  // namespace qn::scanner
