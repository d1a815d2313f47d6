/*
 * Translates between system ids, display names, platform slugs and free text, using three constant
 * tables: systems, slugs and aliases. The first lookup that needs an index builds it from its
 * table in a function-local static, and later calls share it unchanged. Text is resolved in steps,
 * from a full system name over a full alias to an alias somewhere inside the text, so the order of
 * the alias table affects results. A lookup that finds nothing returns an empty optional, while
 * the functions that produce names fall back on a text made from the id or the slug.
 */
#include "emulators/systems.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "foundation/text.h"

namespace qn::systems {
namespace {

// The text has to be lower-case: idFromText compares it with lower-cased input and does not
// convert it again.
struct Alias {
    const char* text;
    int32_t id;
};

// Order matters for the substring pass: longer names come before the names they contain
// ("playstation 2" before "playstation", "wii u" before "wii", "gba" before "gb").
const Alias kAliases[] = {
    {"ps1", 57},         {"psx", 57},          {"playstation 1", 57}, {"playstation 2", 58},
    {"playstation 3", 59}, {"playstation", 57}, {"ps2", 58},           {"ps3", 59},
    {"psp", 61},         {"ps vita", 62},      {"vita", 62},          {"nintendo switch", 225},
    {"switch", 225},     {"wii u", 18},        {"wii", 16},           {"gamecube", 13},
    {"n64", 14},         {"gba", 12},          {"gbc", 10},           {"nds", 15},
    {"gb", 9},           {"dreamcast", 23},    {"saturn", 22},        {"genesis", 1},
    {"mega drive", 1},   {"xbox 360", 33},     {"xbox", 32},          {"dos", 135},
    {"pc", 138},         {"windows", 138},     {"mac", 135},
};

const std::unordered_map<int32_t, std::string>& namesById() {
    // A function-local static is initialized once even when several threads arrive together, and
    // nothing changes the map afterwards, so the returned reference can be read without a lock.
    static const std::unordered_map<int32_t, std::string> names = [] {
        std::unordered_map<int32_t, std::string> map;
        for (const SystemRow& row : systemRows()) map.emplace(row.id, row.name);
        return map;
    }();
    return names;
}

const std::unordered_map<std::string, int32_t>& idsBySlug() {
    static const std::unordered_map<std::string, int32_t> ids = [] {
        std::unordered_map<std::string, int32_t> map;
        // Keys are stored as written, so a slug in the table must be lower-case for idFromSlug to
        // find it. emplace keeps the first entry of a repeated key; a second row with the same
        // slug would have no effect here.
        for (const SlugRow& row : slugRows()) map.emplace(row.slug, row.id);
        return map;
    }();
    return ids;
}

// System names lower-cased, in ascending id order, for matching free text.
const std::vector<std::pair<std::string, int32_t>>& lowerNames() {
    static const std::vector<std::pair<std::string, int32_t>> names = [] {
        std::vector<std::pair<std::string, int32_t>> list;
        // The names go through the same toLower as the text in idFromText, so both sides are
        // changed alike, whatever it does with letters outside ASCII.
        for (const SystemRow& row : systemRows()) list.emplace_back(toLower(row.name), row.id);
        return list;
    }();
    return names;
}

}  // namespace

const std::vector<SystemRow>& systemRows() {
    // A new row goes in at its place by id, because lowerNames and the ties in sortedList take
    // over this order. It also needs at least one slug in kSlugRows, which the tests check.
    static const std::vector<SystemRow> rows = {
        {1, "Sega Mega Drive"},
        {2, "Sega Master System"},
        {3, "Nintendo NES"},
        {4, "Super Nintendo"},
        {9, "Game Boy"},
        {10, "Game Boy Color"},
        {11, "Virtual Boy"},
        {12, "Game Boy Advance"},
        {13, "Nintendo GameCube"},
        {14, "Nintendo 64"},
        {15, "Nintendo DS"},
        {16, "Nintendo Wii"},
        {17, "Nintendo 3DS"},
        {18, "Wii U"},
        {19, "Sega 32X"},
        {20, "Sega CD"},
        {21, "Sega Game Gear"},
        {22, "Sega Saturn"},
        {23, "Dreamcast"},
        {25, "Neo Geo Pocket"},
        {26, "Atari 2600"},
        {27, "Atari Jaguar"},
        {28, "Atari Lynx"},
        {29, "3DO"},
        {31, "PC Engine / TurboGrafx-16"},
        {32, "Xbox"},
        {33, "Xbox 360"},
        {40, "Atari 5200"},
        {41, "Atari 7800"},
        {42, "Atari ST"},
        {43, "Atari Falcon"},
        {45, "WonderSwan"},
        {46, "WonderSwan Color"},
        {48, "ColecoVision"},
        {52, "Game & Watch"},
        {57, "PlayStation"},
        {58, "PlayStation 2"},
        {59, "PlayStation 3"},
        {60, "PlayStation 4"},
        {61, "PSP"},
        {62, "PS Vita"},
        {64, "Amiga"},
        {65, "Amstrad CPC"},
        {66, "Commodore 64"},
        {70, "Neo Geo CD"},
        {72, "PC-FX"},
        {75, "Arcade"},
        {76, "ZX Spectrum"},
        {77, "ZX81"},
        {79, "Sharp X68000"},
        {80, "Fairchild Channel F"},
        {82, "Neo Geo Pocket Color"},
        {86, "Apple II"},
        {90, "Mega Duck"},
        {102, "Vectrex"},
        {104, "Magnavox Odyssey\u00B2"},
        {105, "PC Engine SuperGrafx"},
        {106, "Famicom Disk System"},
        {109, "Sega SG-1000"},
        {113, "MSX"},
        {114, "PC Engine CD"},
        {115, "Intellivision"},
        {116, "MSX2"},
        {117, "PC-88"},
        {118, "PC-98"},
        {130, "Amiga CD32"},
        {135, "PC Dos"},
        {138, "PC Windows"},
        {141, "Thomson MO/TO"},
        {142, "Neo Geo"},
        {207, "Watara Supervision"},
        {211, "Pok\u00E9mon Mini"},
        {216, "Uzebox"},
        {221, "TI-83"},
        {225, "Nintendo Switch"},
    };
    return rows;
}

namespace {

// The platform slugs of the catalog and the system each names, in alphabetical order.
constexpr SlugRow kSlugRows[] = {
    {"3do", 29},
    {"amstrad_cpc", 65},
    {"apple_2", 86},
    {"arcade", 75},
    {"atari_2600", 26},
    {"atari_5200", 40},
    {"atari_7800", 41},
    {"atari_8bit", 26},
    {"atari_falcon030", 43},
    {"atari_jaguar", 27},
    {"atari_lynx", 28},
    {"atari_st", 42},
    {"bandai_wonderswan", 45},
    {"bandai_wonderswan_color", 46},
    {"coleco_vision", 48},
    {"commodore_64", 66},
    {"commodore_amiga", 64},
    {"commodore_amiga_cd32", 130},
    {"commodore_cbm2", 66},
    {"commodore_cbm5x0", 66},
    {"commodore_pet", 66},
    {"commodore_plus4", 66},
    {"commodore_vci20", 66},
    {"fairchild_channelf", 80},
    {"magnavox_odyssey_2", 104},
    {"mattel_intellivision", 115},
    {"megaduck", 90},
    {"microsoft_msx", 113},
    {"microsoft_msx2", 116},
    {"nec_pc88", 117},
    {"nec_pc98", 118},
    {"nec_pcfx", 72},
    {"nec_supergrafx", 105},
    {"nec_turbografx_16", 31},
    {"nec_turbografx_cd", 114},
    {"nintendo_3ds", 17},
    {"nintendo_64", 14},
    {"nintendo_ds", 15},
    {"nintendo_dsi", 15},
    {"nintendo_famicom_disk", 106},
    {"nintendo_gameandwatch", 52},
    {"nintendo_gameboy", 9},
    {"nintendo_gameboyadvance", 12},
    {"nintendo_gameboycolor", 10},
    {"nintendo_gamecube", 13},
    {"nintendo_nes", 3},
    {"nintendo_super_nes", 4},
    {"nintendo_switch", 225},
    {"nintendo_virtualboy", 11},
    {"nintendo_wii", 16},
    {"nintendo_wiiu", 18},
    {"pc_dos", 135},
    {"pc_windows", 138},
    {"pokemon_mini", 211},
    {"sega_32x", 19},
    {"sega_cd", 20},
    {"sega_dreamcast", 23},
    {"sega_gamegear", 21},
    {"sega_genesis", 1},
    {"sega_mastersystem", 2},
    {"sega_saturn", 22},
    {"sega_sg1000", 109},
    {"sharp_x68000", 79},
    {"sinclair_zx81", 77},
    {"sinclair_zxspectrum", 76},
    {"sinclair_zxspectrum3", 76},
    {"snk_neogeo_aes", 142},
    {"snk_neogeo_cd", 70},
    {"snk_neogeopocket", 25},
    {"snk_neogeopocket_color", 82},
    {"sony_playstation", 57},
    {"sony_playstation2", 58},
    {"sony_playstation3", 59},
    {"sony_playstation4", 60},
    {"sony_psp", 61},
    {"sony_vita", 62},
    {"thomson_mo5", 141},
    {"thomson_to7", 141},
    {"ti_83", 221},
    {"uzebox", 216},
    {"vectrex", 102},
    {"watara_supervision", 207},
    {"xbox", 32},
    {"xbox360", 33},
};

}  // namespace

const std::vector<SlugRow>& slugRows() {
    // The vector copies the pointers and ids, not the text; the slugs are string literals and live
    // as long as the program.
    static const std::vector<SlugRow> rows(std::begin(kSlugRows), std::end(kSlugRows));
    return rows;
}

std::string displayName(int32_t systemId) {
    auto it = namesById().find(systemId);
    // An id without a row still gets a readable name, even when it is negative: -1 gives "System
    // -1". Callers that must tell the two cases apart use isKnown.
    return it != namesById().end() ? it->second : "System " + std::to_string(systemId);
}

bool isKnown(int32_t systemId) {
    return namesById().count(systemId) != 0;
}

std::vector<std::pair<int32_t, std::string>> sortedList() {
    std::vector<std::pair<int32_t, std::string>> list;
    for (const SystemRow& row : systemRows()) list.emplace_back(row.id, row.name);
    // Only the names are compared. A stable sort leaves systems whose names compare equal in
    // ascending id order, so the list comes out the same each time.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return naturalCompare(a.second, b.second) < 0; });
    return list;
}

std::optional<int32_t> idFromSlug(const std::string& slug) {
    auto it = idsBySlug().find(toLower(slug));
    if (it == idsBySlug().end()) return std::nullopt;
    return it->second;
}

std::optional<int32_t> idFromText(const std::string& text) {
    const std::string lower = toLower(trim(text));
    // Without this check an empty text would go through all three passes to no result.
    if (lower.empty()) return std::nullopt;
    // Full names come first because some of them contain an alias of another system: "PC-88" gives
    // 117 here, while the substring pass would find "pc" in it and give 138.
    for (const auto& [name, id] : lowerNames())
        if (name == lower) return id;
    // An alias that makes up the whole text wins whatever its place in the table, so only the next
    // pass depends on the order.
    for (const Alias& alias : kAliases)
        if (lower == alias.text) return alias.id;
    // The first alias in table order wins, not the longest one or the one furthest left in the
    // text: "PC DOS games" gives 135 because "dos" stands before "pc" in the table. Short aliases
    // also match inside words, as "mac" does in "Macintosh".
    for (const Alias& alias : kAliases)
        if (lower.find(alias.text) != std::string::npos) return alias.id;
    return std::nullopt;
}

std::optional<int32_t> idFromSlugsOrText(const std::vector<std::string>& slugs, const std::string& text) {
    // Slugs without a system are passed over, so {"tic_80", "sony_psp"} gives 61. The text is
    // looked at only when no slug has a system.
    for (const std::string& slug : slugs)
        if (auto id = idFromSlug(slug)) return id;
    return idFromText(text);
}

std::string slugDisplayName(const std::string& slug) {
    if (auto id = idFromSlug(slug)) return displayName(*id);
    std::string title = replaceAll(slug, "_", " ");
    for (size_t i = 0; i < title.size(); ++i) {
        char c = title[i];
        // Testing i == 0 first keeps title[i - 1] from being read before the start. Only a to z
        // are raised, so digits, capitals and other bytes stay: "Mixed_case slug" becomes "Mixed
        // Case Slug".
        if (c >= 'a' && c <= 'z' && (i == 0 || title[i - 1] == ' ')) title[i] = static_cast<char>(c - 'a' + 'A');
    }
    return title;
}

}  // namespace qn::systems
