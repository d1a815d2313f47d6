/*
 * Decides which file starts a game, from fixed tables of extensions and relative paths. For an
 * ordinary folder, chooseLaunchFile filters the names by a set of extensions, such as extensionSet
 * gives for an emulator, and ranks the rest through launchRank. For a PlayStation 3 folder,
 * ps3FolderGame looks on disk instead and needs both a program and a fitting PARAM.SFO. The tables
 * and the rank lookup are function-local statics, built on first use and not changed afterwards.
 */
#include "library/scan/game_recognition.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/scan/scan_text.h"
#include "library/scan/param_sfo.h"

namespace qn::scanner {
namespace {

// Listed ranks run from 0 to 44, so an unlisted extension loses to each listed one but can still
// win when nothing better fits, as in a folder holding only game.elf. It must stay above the last
// index when launchPriority grows.
constexpr int kUnlistedRank = 46;
constexpr uint64_t kLargestParamSfo = 1 << 20;  // real ones hold a few kilobytes

// Sort key of one file, smaller is better. In a folder "Game", "game.cue" gives {2, 0, "game.cue"}
// and beats "a.cue" with {2, 1, "a.cue"}, although "a.cue" comes first by name.
struct LaunchRank {
    int rank;
    int stemFlag;  // 0 when the stem is the folder's name
    std::string nameKey;

    bool operator<(const LaunchRank& other) const {
        if (rank != other.rank) return rank < other.rank;
        if (stemFlag != other.stemFlag) return stemFlag < other.stemFlag;
        return nameKey < other.nameKey;  // std::string compares bytes as unsigned
    }
};

}  // namespace

const std::set<std::string>& defaultRomExtensions() {
    static const std::set<std::string> extensions = {
        "nes", "fds", "unf", "unif", "smc", "sfc", "fig", "swc", "bs",   "gb",   "gbc", "gba",
        "nds", "dsi", "n64", "z64",  "v64", "3ds", "cia", "cci", "cxi",  "md",   "smd", "gen",
        "32x", "sms", "gg",  "sg",   "pce", "sgx", "ngp", "ngc", "iso",  "gcn",  "ciso", "gcz",
        "rvz", "wbfs", "wad", "dol", "elf", "cue", "chd", "gdi", "cdi",  "m3u",  "pbp", "nsp",
        "xci", "wua", "zip", "7z",   "rar", "psx", "img", "mdf", "bin",  "lnx",  "a26", "a52",
        "int", "crt", "tap", "prg",  "d64", "t64", "rom", "mx1", "mx2",  "pk3",  "iwad"};
    return extensions;
}

const std::set<std::string>& ps3DefaultExtensions() {
    static const std::set<std::string> extensions = {"iso"};
    return extensions;
}

// The position is the rank, so an insertion shifts all that follow. Sheets stand before tracks:
// with a cue at 2 and a bin at 41, the pair starts from its sheet.
const std::vector<std::string>& launchPriority() {
    static const std::vector<std::string> order = {
        "m3u", "m3u8", "cue", "gdi", "chd", "iso", "cso", "ciso", "cdi", "pbp", "rvz", "wbfs",
        "wad", "wua",  "nsp", "xci", "3ds", "cia", "cci", "cxi",  "z64", "n64", "v64", "gba",
        "gbc", "gb",   "nds", "dsi", "smc", "sfc", "nes", "fds",  "md",  "smd", "gen", "32x",
        "sms", "gg",   "zip", "7z",  "rar", "bin", "img", "mdf",  "psx"};
    return order;
}

// bin, img and mdf are also in launchPriority, so being a track does not stop a file from
// launching a game when it ranks best.
const std::set<std::string>& trackExtensions() {
    static const std::set<std::string> extensions = {"bin", "img", "mdf", "raw", "wav", "ape", "flac"};
    return extensions;
}

const std::set<std::string>& sheetExtensions() {
    static const std::set<std::string> extensions = {"cue", "m3u", "m3u8", "gdi"};
    return extensions;
}

const std::vector<std::string>& ebootPaths() {
    static const std::vector<std::string> paths = {"PS3_GAME/USRDIR/EBOOT.BIN", "USRDIR/EBOOT.BIN"};
    return paths;
}

const std::vector<std::string>& paramSfoPaths() {
    static const std::vector<std::string> paths = {"PS3_GAME/PARAM.SFO", "PARAM.SFO"};
    return paths;
}

int launchRank(const std::string& extension) {
    // Built once from the list; emplace keeps the first index if an extension were listed twice.
    static const std::unordered_map<std::string, int> ranks = [] {
        std::unordered_map<std::string, int> byExtension;
        const std::vector<std::string>& order = launchPriority();
        for (size_t i = 0; i < order.size(); ++i) byExtension.emplace(order[i], static_cast<int>(i));
        return byExtension;
    }();
    const auto found = ranks.find(extension);
    return found == ranks.end() ? kUnlistedRank : found->second;
}

bool isPs3Mode(const Emulator& emulator) {
    const std::string name = toLower(emulator.name);
    // Both searches are needed, because "rpcs3" does not contain "ps3".
    return name.find("rpcs3") != std::string::npos || name.find("ps3") != std::string::npos ||
           toLower(emulator.executablePath).find("rpcs3") != std::string::npos;
}

std::set<std::string> extensionSet(const Emulator& emulator) {
    std::set<std::string> own = emulator.supportedExtensions();
    // An emulator's own types replace the defaults rather than add to them.
    if (!own.empty()) return own;
    return isPs3Mode(emulator) ? ps3DefaultExtensions() : defaultRomExtensions();
}

std::string chooseLaunchFile(const std::string& folderName, const std::vector<std::string>& fileNames,
                             const std::set<std::string>& extensions) {
    // The best rank first: a file of a worse rank can never be chosen, and when one file alone
    // has the best rank no name needs lower-casing. Ranks are kept per file, -1 for an unfit one.
    std::vector<int> priorities(fileNames.size(), -1);
    int bestPriority = -1;
    size_t atBest = 0;
    for (size_t i = 0; i < fileNames.size(); ++i) {
        const std::string extension = fileExtension(fileNames[i]);
        // Filtering comes before ranking, so a well-ranked type outside the set, such as m3u8 with
        // the default table, is never chosen.
        if (extensions.count(extension) == 0) continue;
        priorities[i] = launchRank(extension);
        if (bestPriority < 0 || priorities[i] < bestPriority) {
            bestPriority = priorities[i];
            // A better rank makes the earlier count worthless. For ranks 41, 2, 2 the count goes
            // 1, then back to 0 and up to 1, then 2.
            atBest = 0;
        }
        if (priorities[i] == bestPriority) ++atBest;
    }
    if (bestPriority < 0) return std::string();
    const std::string folderKey = atBest > 1 ? toLower(folderName) : std::string();
    const std::string* best = nullptr;
    LaunchRank bestRank;
    for (size_t i = 0; i < fileNames.size(); ++i) {
        if (priorities[i] != bestPriority) continue;
        const std::string& name = fileNames[i];
        if (atBest == 1) return name;
        LaunchRank rank{bestPriority, toLower(fileStem(name)) == folderKey ? 0 : 1, toLower(name)};
        // The strict comparison keeps the earlier file when two keys are equal, for example names
        // that differ only in case.
        if (!best || rank < bestRank) {
            best = &name;
            bestRank = std::move(rank);
        }
    }
    // Not null here: some file has the best rank, and the first such file sets the pointer.
    return *best;
}

std::optional<GameCandidate> ps3FolderGame(const std::string& folderPath, const std::string& folderName) {
    std::string launchPath;
    for (const std::string& eboot : ebootPaths()) {
        const std::string path = joinPath(folderPath, eboot);
        if (fileExists(path)) {
            launchPath = normalizePath(path);
            break;
        }
    }
    std::optional<ParamSfo> values;
    for (const std::string& relative : paramSfoPaths()) {
        const std::string path = joinPath(folderPath, relative);
        std::string bytes;
        if (!readFile(path, bytes, kLargestParamSfo)) continue;
        values = parseParamSfo(bytes);
        // The first file that parses settles it, even if its category is unfit; one that can't be
        // read or parsed lets the next path have its turn.
        if (values) break;
    }
    const std::string category = values ? toUpper(values->category) : std::string();
    // Without values the category is empty and fails this test, so values can be dereferenced
    // below.
    if (launchPath.empty() || (category != "GD" && category != "HG")) return std::nullopt;
    // PARAM.SFO values are bytes as the disc holds them; the library keeps only text.
    auto usable = [](const std::string& text) { return !text.empty() && isValidUtf8(text); };
    // A title that is not valid UTF-8 counts as absent, and the title id is tried next under the
    // same test.
    std::string title = usable(values->title) ? values->title : usable(values->titleId) ? values->titleId : folderName;
    return GameCandidate{std::move(title), std::move(launchPath)};
}

}  // namespace qn::scanner
