#include "emulators/catalog_match.h"

#include <algorithm>
#include <memory>
#include <regex>
#include <unordered_map>

#include "emulators/custom_presets.h"
#include "emulators/linux_programs.h"
#include "emulators/systems.h"
#include "foundation/guarded.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/emulator.h"
#include "library/model/game.h"
#include "library/model/model_tables.h"

namespace qn {
namespace catalog {
namespace {

// Longer names cannot be file names (NAME_MAX); the regex engine recurses per character, so
// arbitrary text is kept away from it.
constexpr size_t kMaxFileName = 255;

bool isRegexSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// toLower with a short way for ASCII text, which is nearly all of the catalog: matching lowers
// several texts of every row and runs for every emulator card each frame.
std::string lower(const std::string& text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return toLower(text);
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(), asciiLower);
    return result;
}

// Compiled executable patterns by their text, each compiled once for the life of the process;
// null for a pattern that does not compile, which then counts as no pattern at all.
std::shared_ptr<const std::regex> compiledHint(const std::string& hint) {
    static Guarded<std::unordered_map<std::string, std::shared_ptr<const std::regex>>> cache;
    const auto patterns = cache.lock();
    auto it = patterns->find(hint);
    if (it != patterns->end()) return it->second;
    std::shared_ptr<const std::regex> compiled;
    try {
        compiled = std::make_shared<const std::regex>(hint, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::exception&) {
    }
    patterns->emplace(hint, compiled);
    return compiled;
}

bool hintMatches(const std::regex& pattern, const std::string& name) {
    try {
        return std::regex_search(name, pattern);
    } catch (const std::exception&) {
        return false;
    }
}

// The row with the highest score, the earliest among equals; null when every score is 0 and
// a positive score is required.
const CatalogEntry* bestByExtensions(const std::vector<const CatalogEntry*>& rows, const std::set<std::string>& x,
                                     bool requirePositive) {
    const CatalogEntry* best = nullptr;
    int bestScore = requirePositive ? 0 : -1;
    for (const CatalogEntry* row : rows) {
        int score = extensionScore(*row, x);
        if (score > bestScore) {
            best = row;
            bestScore = score;
        }
    }
    return best;
}

// The file name of a captured core path, in the forms the catalog may write it: the catalog
// names Windows cores ("_libretro.dll"), a Linux template names "_libretro.so" ones.
std::vector<std::string> coreFileNames(const std::string& capture) {
    const size_t separator = capture.find_last_of("\\/");
    const std::string name = lower(separator == std::string::npos ? capture : capture.substr(separator + 1));
    if (name.empty()) return {};
    std::vector<std::string> names{name};
    if (endsWith(name, "_libretro.so"))
        names.push_back(name.substr(0, name.size() - 3) + ".dll");
    else if (endsWith(name, "_libretro.dll"))
        names.push_back(name.substr(0, name.size() - 4) + ".so");
    return names;
}

const CatalogEntry* byRetroArchCore(const std::vector<CatalogEntry>& catalog, const Emulator& emulator,
                                    const std::set<std::string>& x) {
    if (catalog.empty()) return nullptr;
    const std::optional<std::string> capture = findRetroArchCorePath(emulator.launchArgumentTemplate);
    if (!capture) return nullptr;
    const std::vector<std::string> names = coreFileNames(*capture);
    if (names.empty()) return nullptr;
    std::vector<const CatalogEntry*> rows;
    for (const CatalogEntry& row : catalog) {
        if (row.emulatorId != "retroarch") continue;
        const std::string arguments = lower(row.startupArguments);
        if (std::any_of(names.begin(), names.end(),
                        [&](const std::string& name) { return arguments.find(name) != std::string::npos; }))
            rows.push_back(&row);
    }
    if (rows.size() <= 1 || x.empty()) return rows.empty() ? nullptr : rows.front();
    return bestByExtensions(rows, x, false);
}

const CatalogEntry* byArguments(const std::vector<CatalogEntry>& catalog, const Emulator& emulator) {
    const std::string wanted = normalizeArguments(emulator.launchArgumentTemplate);
    const LaunchArgumentOverrides overrides = loadLaunchArgumentOverrides();
    const CatalogEntry* found = nullptr;
    for (const CatalogEntry& row : catalog) {
        if (normalizeArguments(launchArguments(row, overrides)) != wanted) continue;
        if (found) return nullptr;  // several rows: the arguments do not decide
        found = &row;
    }
    return found;
}

const CatalogEntry* byExtensions(const std::vector<CatalogEntry>& catalog, const std::set<std::string>& x) {
    if (x.empty()) return nullptr;
    std::vector<const CatalogEntry*> rows;
    for (const CatalogEntry& row : catalog) rows.push_back(&row);
    return bestByExtensions(rows, x, true);
}

const CatalogEntry* byName(const std::vector<CatalogEntry>& catalog, const Emulator& emulator) {
    const std::string name = lower(emulator.name);
    const CatalogEntry* found = nullptr;
    for (const CatalogEntry& row : catalog) {
        // Case mapping goes letter by letter, so the label is lowered in its parts (the dash
        // would send every label the long way).
        const std::string profile = lower(row.profileName);
        if (lower(row.emulatorName) + " \u2014 " + profile != name && name.find(profile) == std::string::npos)
            continue;
        if (found) return nullptr;
        found = &row;
    }
    return found;
}

}  // namespace

int extensionScore(const CatalogEntry& entry, const std::set<std::string>& extensions) {
    int score = 0;
    for (const std::string& extension : entry.imageExtensions) score += extensions.count(lower(extension)) ? 1 : 0;
    return score;
}

std::string normalizeArguments(const std::string& arguments) {
    std::string text = replaceAll(lower(arguments), "{imagepath}", "");
    return trim(replaceAll(text, "\"", ""));
}

// The first match of the RetroArch core pattern  -L\s+"?([^"\s]+_libretro\.[^"\s]+)"?  (ECMAScript,
// case-insensitive), found by hand: the pattern has one way to match at each "-L", and a regex
// engine that recurses per character would overflow its stack on a long template.
std::optional<std::string> findRetroArchCorePath(const std::string& arguments) {
    static const std::string marker = "_libretro.";
    const size_t n = arguments.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        if (arguments[i] != '-' || asciiLower(arguments[i + 1]) != 'l') continue;
        size_t start = i + 2;
        if (start >= n || !isRegexSpace(arguments[start])) continue;
        while (start < n && isRegexSpace(arguments[start])) ++start;
        if (start < n && arguments[start] == '"') ++start;
        size_t end = start;
        while (end < n && arguments[end] != '"' && !isRegexSpace(arguments[end])) ++end;
        // The run must hold "_libretro." with at least one character before and one after it;
        // the greedy groups then take the whole run.
        std::string run = arguments.substr(start, end - start);
        std::string folded = run;
        std::transform(folded.begin(), folded.end(), folded.begin(), asciiLower);
        for (size_t at = folded.find(marker, 1); at != std::string::npos; at = folded.find(marker, at + 1))
            if (at + marker.size() < folded.size()) return run;
    }
    return std::nullopt;
}

const CatalogEntry* entryForEmulator(const std::vector<CatalogEntry>& catalog, const Emulator& emulator) {
    const std::set<std::string> x = emulator.supportedExtensions();
    if (const CatalogEntry* row = byRetroArchCore(catalog, emulator, x)) return row;
    if (const CatalogEntry* row = byArguments(catalog, emulator)) return row;
    if (const CatalogEntry* row = byExtensions(catalog, x)) return row;
    return byName(catalog, emulator);
}

const CatalogEntry* entryForEmulator(const Emulator& emulator) {
    return entryForEmulator(entries(), emulator);
}

std::vector<const CatalogEntry*> matchExecutable(const std::vector<CatalogEntry>& catalog, const std::string& path) {
    std::vector<const CatalogEntry*> rows;
    const std::string name = fileName(path);
    if (name.empty() || name.size() > kMaxFileName) return rows;
    // An AppImage is recognised by the program name it begins with.
    std::vector<std::string> names{name};
    const std::string appImage = appImageProgramName(name);
    if (!appImage.empty()) names.push_back(appImage);
    std::vector<std::string> programs;
    for (const std::string& candidate : names) {
        for (std::string& id : programsNamed(candidate)) programs.push_back(std::move(id));
    }
    for (const CatalogEntry& row : catalog) {
        if (std::find(programs.begin(), programs.end(), row.emulatorId) != programs.end()) {
            rows.push_back(&row);
            continue;
        }
        if (row.startupExecutableHint.empty()) continue;
        const std::shared_ptr<const std::regex> pattern = compiledHint(row.startupExecutableHint);
        if (!pattern) continue;
        // A Linux program has no extension; its Windows build's name has ".exe". A program
        // without a Linux build is only ever a Windows executable.
        const bool linuxBuild = !isWindowsOnly(row.emulatorId);
        for (const std::string& candidate : names) {
            if (hintMatches(*pattern, candidate) ||
                (linuxBuild && fileExtension(candidate).empty() && hintMatches(*pattern, candidate + ".exe"))) {
                rows.push_back(&row);
                break;
            }
        }
    }
    return rows;
}

}  // namespace catalog

std::optional<EmulatorPlatform> emulatorPlatform(const Emulator* emulator) {
    if (!emulator) return std::nullopt;
    std::optional<int32_t> known;
    if (emulator->screenScraperSystemId && systems::isKnown(*emulator->screenScraperSystemId))
        known = emulator->screenScraperSystemId;

    if (const CatalogEntry* row = catalog::entryForEmulator(*emulator)) {
        EmulatorPlatform platform{row->platforms, known, row};
        if (!platform.systemId) platform.systemId = systems::idFromText(emulator->name);
        if (!platform.systemId && !row->platforms.empty())
            platform.systemId = systems::idFromSlug(row->platforms.front());
        return platform;
    }

    const std::string name = toLower(emulator->name);
    if (name.find("dolphin") != std::string::npos) {
        static const std::pair<const char*, const char*> kDolphinPlatforms[] = {
            {"gamecube", "nintendo_gamecube"}, {"wii u", "nintendo_wiiu"}, {"wii", "nintendo_wii"}};
        for (const auto& [word, slug] : kDolphinPlatforms) {
            if (name.find(word) == std::string::npos) continue;
            return EmulatorPlatform{{slug}, known ? known : systems::idFromSlug(slug), nullptr};
        }
    }
    if (known) return EmulatorPlatform{{}, known, nullptr};
    if (std::optional<int32_t> id = systems::idFromText(emulator->name)) return EmulatorPlatform{{}, id, nullptr};
    return std::nullopt;
}

std::optional<int32_t> gameSystemId(const Game& game, const Emulator* emulator) {
    if (emulator) {
        std::optional<EmulatorPlatform> platform = emulatorPlatform(emulator);
        if (platform && platform->systemId) return platform->systemId;
    }
    if (storefrontFromKey(game.librarySourceID)) return systems::idFromSlug("pc_windows");
    if (!trim(game.platformHint).empty()) return systems::idFromText(game.platformHint);
    return std::nullopt;
}

namespace systems {

std::string platformDisplayName(const EmulatorPlatform& platform) {
    if (!platform.platforms.empty()) return slugDisplayName(platform.platforms.front());
    if (platform.systemId) return displayName(*platform.systemId);
    return {};
}

}  // namespace systems
}  // namespace qn
