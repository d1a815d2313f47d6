#include "library/scan/cover_folders.h"

#include <algorithm>

#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/scan/folder_listing.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_regex.h"

namespace qn::scanner {
namespace {

constexpr int kDeepestLevel = 7;  // the cover folder is level 0; level 7 is not listed

bool hasDigit(const std::string& word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text needs no Unicode tables: its word characters are exactly the letters and digits.
std::vector<std::string> asciiLowerWords(const std::string& text) {
    std::vector<std::string> result;
    std::string word;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            word += c;
        } else if (c >= 'A' && c <= 'Z') {
            word += static_cast<char>(c - 'A' + 'a');
        } else if (!word.empty()) {
            result.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) result.push_back(std::move(word));
    return result;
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
    static const std::set<std::string> words = {"cover", "covers", "art",       "image", "img",
                                                "scan",  "poster", "wallpaper", "game"};
    return words;
}

std::set<std::string> significantWords(const std::string& text) {
    const std::vector<std::string> all = isAscii(text) ? asciiLowerWords(text) : titles::words(toLower(text));
    std::set<std::string> kept;
    for (const std::string& word : all) {
        if (!word.empty() && !hasDigit(word) && !coverStopWords().count(word)) kept.insert(word);
    }
    return kept;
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

std::vector<std::string> findCoverImages(const std::string& title, const std::string& launchPath,
                                         const CoverIndex& covers) {
    if (!covers.images || covers.images->empty()) return {};
    static const titles::Pattern bracketTag = titles::makePattern(R"(\[[^\]]*\])", false);
    const std::string stem = fileStem(launchPath);
    const std::string cleanStem =
        stem.find('[') == std::string::npos ? stem : titles::replaceMatches(stem, bracketTag, " ");
    const std::set<std::string> gameWords = significantWords(title + " " + cleanStem);
    if (gameWords.empty()) return {};

    std::vector<Candidate> fitting;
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
    std::vector<std::string> paths;
    paths.reserve(fitting.size());
    for (const Candidate& candidate : fitting) paths.push_back(candidate.image->path);
    return paths;
}

std::vector<std::string> findCoverImages(const std::string& title, const std::string& launchPath,
                                         const std::vector<CoverImage>& covers) {
    return findCoverImages(title, launchPath, indexCovers(covers));
}

}  // namespace qn::scanner
