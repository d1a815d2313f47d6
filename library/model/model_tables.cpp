/*
 * Holds the fixed tables and small rules that library records go by. Enums are turned into stored
 * keys and back, a cover shape is picked by an ordered chain of tests on platform ids and emulator
 * name, and file types, titles and cover lists are brought into one form. Most of it works on its
 * arguments or the record's own fields, but Game::romExists, and through it isRommPlaceholder,
 * asks the disk.
 */
#include "library/model/model_tables.h"

#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/emulator.h"
#include "library/model/game.h"

namespace qn {

// These keys must stay the ones storefrontFromKey reads, or a storefront would not survive being
// written and read back. A new enum value needs its own case, as the default answers "gog".
const char* storefrontKey(Storefront storefront) {
    switch (storefront) {
        case Storefront::Steam: return "steam";
        case Storefront::Epic: return "epic";
        default: return "gog";
    }
}

const char* storefrontDisplayName(Storefront storefront) {
    switch (storefront) {
        case Storefront::Steam: return "Steam";
        case Storefront::Epic: return "Epic Games";
        default: return "GOG";
    }
}

// The match is exact, case included: "Steam" gives nullopt. Unlike a folder's purpose, an unknown
// key has no fallback, so the caller decides.
std::optional<Storefront> storefrontFromKey(const std::string& key) {
    if (key == "steam") return Storefront::Steam;
    if (key == "epic") return Storefront::Epic;
    if (key == "gog") return Storefront::GOG;
    return std::nullopt;
}

// Empty or unknown text counts as Games.
FolderPurpose folderPurposeFromString(const std::string& text) {
    if (text == "covers") return FolderPurpose::Covers;
    if (text == "excludes") return FolderPurpose::Excludes;
    return FolderPurpose::Games;
}

const char* folderPurposeName(FolderPurpose purpose) {
    switch (purpose) {
        case FolderPurpose::Covers: return "covers";
        case FolderPurpose::Excludes: return "excludes";
        default: return "games";
    }
}

const std::vector<CoverAspectPreset>& coverAspectPresets() {
    // Built on the first call and kept until the program ends, so references to a preset stay
    // valid. The first entry is what findCoverAspectPreset falls back to; keep "2:3" there.
    static const std::vector<CoverAspectPreset> presets = {
        {"2:3", "2:3 (SteamGridDB)", 2, 3},
        {"4:3", "4:3 (SNES, N64)", 4, 3},
        {"1:1", "1:1 (GBA, Dreamcast)", 1, 1},
        {"3:4", "3:4 (PS2, GC, WII, NES, Genesis)", 3, 4},
        {"8:7", "8:7 (NDS, 3DS, PSX)", 8, 7},
        {"3:5", "3:5 (PSP, SWITCH)", 3, 5},
        {"16:9", "16:9 (Screen / Banner)", 16, 9},
    };
    return presets;
}

const CoverAspectPreset& findCoverAspectPreset(const std::string& key) {
    const auto& presets = coverAspectPresets();
    for (const auto& preset : presets) {
        if (key == preset.key) return preset;
    }
    return presets.front();
}

// Matches whole entries only, where mentionsAnyOf finds a piece anywhere in a text: "gb" here does
// not match "gba".
bool containsAnyOf(const std::set<std::string>& set, std::initializer_list<const char*> texts) {
    for (const char* text : texts) {
        if (set.count(text)) return true;
    }
    return false;
}

// Case counts, so the text has to be in lower case already when the needles are.
bool mentionsAnyOf(const std::string& text, std::initializer_list<const char*> texts) {
    for (const char* needle : texts) {
        if (text.find(needle) != std::string::npos) return true;
    }
    return false;
}

// The first test that matches wins, so the order of the tests is part of the rule. A name matched
// early beats an id matched later: platform "snes" with an emulator name containing "Switch" gives
// "3:5", not "4:3".
std::string defaultCoverAspectForPlatforms(const std::vector<std::string>& platformIds,
                                           const std::string& emulatorName) {
    std::set<std::string> p;
    for (const auto& id : platformIds) p.insert(toLower(id));
    const std::string n = toLower(emulatorName);

    if (containsAnyOf(p, {"nintendo_3ds", "nintendo_ds", "nintendo_dsi", "nds", "3ds"}) ||
        mentionsAnyOf(n, {"3ds", "nintendo ds"}))
        return "8:7";
    if (containsAnyOf(p, {"sony_vita", "psvita"}) || mentionsAnyOf(n, {"vita"})) return "3:4";
    // The space in " psp" asks for something before it: "sony psp" matches, a name that begins
    // with "psp" does not.
    if (containsAnyOf(p, {"nintendo_switch", "sony_psp", "psp"}) || mentionsAnyOf(n, {"switch", " psp"}))
        return "3:5";
    if (containsAnyOf(p, {"nintendo_gameboyadvance", "nintendo_gameboy", "nintendo_gameboycolor", "gba",
                          "gb", "gbc"}) ||
        mentionsAnyOf(n, {"game boy", "gba", "gbc"}))
        return "1:1";
    // "playstation" also stands in the names of later consoles, hence the exclusions: "PlayStation
    // 2 (PS2)" is turned away here and gets "3:4" further down. Ids need none, being compared
    // whole.
    if (containsAnyOf(p, {"sony_playstation"}) ||
        (mentionsAnyOf(n, {"psx", "ps1", "playstation"}) && !mentionsAnyOf(n, {"ps2", "ps3", "ps4", "psp"})))
        return "8:7";
    if (containsAnyOf(p, {"sega_dreamcast"}) || mentionsAnyOf(n, {"dreamcast"})) return "1:1";
    if (containsAnyOf(p, {"nintendo_super_nes", "snes", "nintendo_64", "n64"}) ||
        mentionsAnyOf(n, {"snes", "super nintendo", "n64", "nintendo 64"}))
        return "4:3";
    if (containsAnyOf(p, {"sega_saturn"}) || mentionsAnyOf(n, {"saturn"})) return "2:3";
    // "nes" is tested as an id but not in the name, where it would also be found inside other
    // words, such as "japanese".
    if (containsAnyOf(p, {"sony_playstation2", "sony_playstation3", "nintendo_gamecube", "nintendo_wii",
                          "nintendo_wiiu", "nintendo_nes", "nes", "sega_cd", "sega_genesis",
                          "sega_mastersystem", "sega_32x"}) ||
        mentionsAnyOf(n, {"gamecube", "game cube", "wii", "ps2", "ps3", "genesis", "mega drive"}))
        return "3:4";
    return "2:3";
}

// `taken` must hold what `list` already has; it is what keeps duplicates out, while the list keeps
// the order of first appearance.
void addUniqueTrimmed(std::vector<std::string>& list, std::set<std::string>& taken,
                      const std::string& text) {
    std::string trimmed = trim(text);
    if (trimmed.empty() || !taken.insert(trimmed).second) return;
    list.push_back(std::move(trimmed));
}

// ---- record rules ----

std::vector<std::string> parseFileTypes(const std::string& list) {
    std::vector<std::string> types;
    for (const std::string& part : split(list, ',', false)) {
        std::string type = toLower(trim(part));
        // For a part of nothing but dots the search gives npos, and the erase empties it, so the
        // next line drops it. ".ISO, .tar.gz, .." becomes "iso" and "tar.gz".
        type.erase(0, type.find_first_not_of('.'));
        if (!type.empty()) types.push_back(std::move(type));
    }
    return types;
}

// Order and duplicates stay: ".ISO,zip,iso" becomes "iso, zip, iso". Only the set in
// supportedExtensions removes repeats.
std::string normalizeFileTypes(const std::string& list) {
    return join(parseFileTypes(list), ", ");
}

std::set<std::string> Emulator::supportedExtensions() const {
    const std::vector<std::string> types = parseFileTypes(supportedFileTypesCSV);
    return std::set<std::string>(types.begin(), types.end());
}

// A name of blanks counts as none, and the title is then returned untrimmed.
std::string Game::displayTitle() const {
    std::string shown = trim(libraryDisplayName);
    return shown.empty() ? title : shown;
}

bool isRommVirtualPath(const std::string& romPath) { return startsWith(romPath, "/ROMM/"); }

bool Game::romExists() const {
    // The path tests come first, so the disk is asked only about a path that could be a local
    // file.
    return !romPath.empty() && !isRommVirtualPath(romPath) && pathExists(normalizePath(romPath));
}

bool Game::isRommPlaceholder() const {
    // romExists stands last because it may go to the disk; the two field tests rule out other
    // games first.
    return rommRomID.has_value() && rommStatus == "in_romm" && !romExists();
}

// No list at all means yes, but a list that is there and empty means no. Entries are trimmed, not
// lower-cased: "mac, windows" matches, "Windows" does not.
bool Game::runsOnWindows() const {
    if (!storefrontPlatforms) return true;
    for (const auto& part : split(*storefrontPlatforms, ',', false)) {
        if (trim(part) == "windows") return true;
    }
    return false;
}

void Game::normalizeCoverOptions() {
    std::vector<std::string> list;
    std::set<std::string> taken;
    // The current cover goes in first, so it leads the list: cover "b" with options "a", " b ",
    // "a" gives "b", "a". An empty cover adds nothing.
    addUniqueTrimmed(list, taken, coverImageURLString);
    for (const auto& option : coverImageOptions) addUniqueTrimmed(list, taken, option);
    coverImageOptions = std::move(list);
}

// A blank location clears the current cover and keeps the options. The cover it replaces stays on
// offer only if it was already among them.
void Game::setCoverImage(const std::string& location) {
    coverImageURLString = trim(location);
    normalizeCoverOptions();
}

}  // namespace qn
