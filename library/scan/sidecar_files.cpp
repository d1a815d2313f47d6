#include "library/scan/sidecar_files.h"

#include <utility>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/scan/scan_text.h"
#include "library/scan/game_recognition.h"
#include "library/scan/title_regex.h"

namespace qn::scanner {
namespace {

constexpr uint64_t kLargestSheet = 1 << 20;  // sheets are small; a larger file is no sheet

// Whether the name holds a "(Track N)" tag: what the pattern \(Track\s*\d+\) finds, case
// ignored, within the pattern engine's bound, without running the engine for every file.
bool hasTrackTag(const std::string& name) {
    const size_t size = name.size();
    if (size > titles::kMaxSearchedLength) return false;
    for (size_t open = name.find('('); open != std::string::npos; open = name.find('(', open + 1)) {
        if (!hasWordAt(name, open + 1, "track")) continue;
        size_t at = open + 6;
        while (at < size && isPatternBlank(name[at])) ++at;
        const size_t digits = at;
        while (at < size && isAsciiDigit(name[at])) ++at;
        if (at > digits && at < size && name[at] == ')') return true;
    }
    return false;
}

std::set<std::string> stemsOfSheets(const std::vector<std::string>& sheets) {
    std::set<std::string> stems;
    for (const std::string& name : sheets) stems.insert(toLower(fileStem(name)));
    return stems;
}

// A referenced path as the file name it ends in, lower-cased; sheets written on Windows use "\".
std::string referencedName(std::string reference) {
    reference = trim(replaceAll(std::move(reference), "\\", "/"));
    if (reference.size() >= 2 && reference.front() == '"' && reference.back() == '"')
        reference = reference.substr(1, reference.size() - 2);
    return toLower(fileName(trim(reference)));
}

// The text between the first pair of double quotes, or no value.
std::optional<std::string> quotedName(const std::string& line) {
    const size_t open = line.find('"');
    if (open == std::string::npos) return std::nullopt;
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return std::nullopt;
    return line.substr(open + 1, close - open - 1);
}

}  // namespace

bool isSheetName(const std::string& name) { return sheetExtensions().count(fileExtension(name)) > 0; }

SiblingFiles siblingSheets(const std::string& folder, const std::vector<std::string>& names) {
    SiblingFiles files{folder, {}, {}, {}};
    for (const std::string& name : names) {
        if (isSheetName(name)) files.sheets.push_back(name);
    }
    return files;
}

std::optional<bool> sidecarByName(const std::string& name) {
    if (trackExtensions().count(fileExtension(name)) == 0) return false;
    if (name.size() == 9 && toLower(name) == "eboot.bin") return false;
    if (hasTrackTag(name)) return true;
    return std::nullopt;
}

std::set<std::string> sheetReferences(const std::string& extension, const std::string& content) {
    std::set<std::string> names;
    auto add = [&](const std::string& reference) {
        const std::string name = referencedName(reference);
        if (!name.empty()) names.insert(name);
    };
    bool firstLine = true;
    for (std::string line : split(replaceAll(content, "\r", "\n"), '\n', false)) {
        line = trim(line);
        if (line.empty()) continue;
        if (extension == "cue") {
            // FILE "Game (Track 1).bin" BINARY, or FILE name BINARY without quotes.
            const std::vector<std::string> parts = splitWhitespace(line);
            if (parts.size() < 2 || toUpper(parts[0]) != "FILE") continue;
            if (const auto name = quotedName(line)) {
                add(*name);
            } else {
                add(parts[1]);
            }
        } else if (extension == "gdi") {
            // The first line counts the tracks; then: number, sector, type, size, file, offset.
            if (std::exchange(firstLine, false)) continue;
            if (const auto name = quotedName(line)) {
                add(*name);
            } else if (const std::vector<std::string> parts = splitWhitespace(line); parts.size() >= 5) {
                add(parts[4]);
            }
        } else if (line[0] != '#') {
            add(line);  // playlists: one file per line, comments begin with "#"
        }
    }
    return names;
}

bool isSidecarFile(const std::string& name, SiblingFiles& siblings) {
    if (const auto decided = sidecarByName(name)) return *decided;
    if (!siblings.sheetStems) siblings.sheetStems = stemsOfSheets(siblings.sheets);
    if (siblings.sheetStems->empty()) return false;
    const std::string lowerName = toLower(name);
    if (siblings.sheetStems->count(toLower(fileStem(name)))) return true;
    if (siblings.folder.empty()) return false;
    if (!siblings.referenced) {
        siblings.referenced.emplace();
        for (const std::string& sibling : siblings.sheets) {
            const std::string path = joinPath(siblings.folder, sibling);
            std::string content;
            if (!readFile(path, content, kLargestSheet)) continue;
            siblings.referenced->merge(sheetReferences(fileExtension(sibling), content));
        }
    }
    return siblings.referenced->count(lowerName) > 0;
}

bool isSidecarFile(const std::string& name, const std::vector<std::string>& siblings) {
    SiblingFiles sheets = siblingSheets(std::string(), siblings);
    return isSidecarFile(name, sheets);
}

}  // namespace qn::scanner
