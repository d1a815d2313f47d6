/*
 * Translates catalog platform slugs and numeric system ids into the platform ids of two game
 * databases. Two constant tables hold the data, one keyed by slug and one by system id, and both
 * public functions pass their arguments to one shared lookup, differing in the column they ask
 * for. The lookup tries the slugs in the caller's order, then the system id, and gives empty text
 * when neither has a value. The columns are resolved separately, so the two services can be
 * answered from different rows for the same arguments.
 */
#include "emulators/platform_ids.h"

#include <unordered_map>

#include "foundation/text.h"

namespace qn::systems {
namespace {

// Platform ids of IGDB and TheGamesDB ("18,99": several ids of one service); null where the
// service has none.
struct ProviderIds {
    // Null means "keep looking" to the lookup, so a missing id must be null and not "", which
    // would be taken as an answer and end the search.
    const char* igdb;
    const char* theGamesDb;
};

// The slug must be written in lower case here, because the lookup lowers the caller's slug but not
// the table's.
struct SlugIds {
    const char* slug;
    ProviderIds ids;
};

// Several slugs can share one system id, so a row here is the coarser answer: system 66 gives "15"
// for IGDB, while the slug "commodore_pet" gives "90".
struct SystemIds {
    int32_t systemId;
    ProviderIds ids;
};

// Some slugs carry other ids than their system: "atari_8bit" is not an Atari 2600, and the
// Commodore machines that share the Commodore 64's system id are platforms of their own.
const SlugIds kBySlug[] = {
    {"3do", {"50", "25"}},
    {"amstrad_cpc", {"25", "4914"}},
    {"apple_2", {"75", "4942"}},
    {"arcade", {"52", "23"}},
    {"atari_2600", {"59", "22"}},
    {"atari_5200", {"66", "26"}},
    {"atari_7800", {"60", "27"}},
    {"atari_8bit", {"65", "4943"}},
    {"atari_falcon030", {nullptr, nullptr}},
    {"atari_jaguar", {"62", "28"}},
    {"atari_lynx", {"61", "4924"}},
    {"atari_st", {"63", "4937"}},
    {"bandai_wonderswan", {"57", "4925"}},
    {"bandai_wonderswan_color", {"123", "4926"}},
    {"coleco_vision", {"68", "31"}},
    {"commodore_64", {"15", "40"}},
    {"commodore_amiga", {"16", "4911"}},
    {"commodore_amiga_cd32", {"114", "4947"}},
    {"commodore_cbm2", {nullptr, nullptr}},
    {"commodore_cbm5x0", {nullptr, nullptr}},
    {"commodore_pet", {"90", "5008"}},
    {"commodore_plus4", {"94", "5007"}},
    {"commodore_vci20", {"71", "4945"}},
    {"fairchild_channelf", {"127", "4928"}},
    {"magnavox_odyssey_2", {"133", "4927"}},
    {"mattel_intellivision", {"67", "32"}},
    {"megaduck", {nullptr, "4948"}},
    {"microsoft_msx", {"27", "4929"}},
    {"microsoft_msx2", {"53", "4929"}},
    {"nec_pc88", {"125", "4933"}},
    {"nec_pc98", {"149", "4934"}},
    {"nec_pcfx", {"274", "4930"}},
    {"nec_supergrafx", {"128", "34"}},
    {"nec_turbografx_16", {"86", "34"}},
    {"nec_turbografx_cd", {"150", "4955"}},
    {"nintendo_3ds", {"37,137", "4912"}},
    {"nintendo_64", {"4", "3"}},
    {"nintendo_ds", {"20", "8"}},
    {"nintendo_dsi", {"20,159", "8"}},
    {"nintendo_famicom_disk", {"51", "4936"}},
    {"nintendo_gameandwatch", {"307", "4950"}},
    {"nintendo_gameboy", {"33", "4"}},
    {"nintendo_gameboyadvance", {"24", "5"}},
    {"nintendo_gameboycolor", {"22", "41"}},
    {"nintendo_gamecube", {"21", "2"}},
    {"nintendo_nes", {"18,99", "7"}},
    {"nintendo_super_nes", {"19,58", "6"}},
    {"nintendo_switch", {"130", "4971"}},
    {"nintendo_virtualboy", {"87", "4918"}},
    {"nintendo_wii", {"5", "9"}},
    {"nintendo_wiiu", {"41", "38"}},
    {"pc_dos", {"13", "1"}},
    {"pc_windows", {"6", "1"}},
    {"pokemon_mini", {"166", "4957"}},
    {"sega_32x", {"30", "33"}},
    {"sega_cd", {"78", "21"}},
    {"sega_dreamcast", {"23", "16"}},
    {"sega_gamegear", {"35", "20"}},
    {"sega_genesis", {"29", "18,36"}},
    {"sega_mastersystem", {"64", "35"}},
    {"sega_saturn", {"32", "17"}},
    {"sega_sg1000", {"84", "4949"}},
    {"sharp_x68000", {"121", "4931"}},
    {"sinclair_zx81", {nullptr, "5010"}},
    {"sinclair_zxspectrum", {"26", "4913"}},
    {"sinclair_zxspectrum3", {"26", "4913"}},
    {"snk_neogeo_aes", {"80,79", "24"}},
    {"snk_neogeo_cd", {"136", "4956"}},
    {"snk_neogeopocket", {"119", "4922"}},
    {"snk_neogeopocket_color", {"120", "4923"}},
    {"sony_playstation", {"7", "10"}},
    {"sony_playstation2", {"8", "11"}},
    {"sony_playstation3", {"9", "12"}},
    {"sony_playstation4", {"48", "4919"}},
    {"sony_psp", {"38", "13"}},
    {"sony_vita", {"46", "39"}},
    {"thomson_mo5", {"156", "5023"}},
    {"thomson_to7", {nullptr, "5022"}},
    {"ti_83", {nullptr, nullptr}},
    {"uzebox", {nullptr, nullptr}},
    {"vectrex", {"70", "4939"}},
    {"watara_supervision", {nullptr, "4959"}},
    {"xbox", {"11", "14"}},
    {"xbox360", {"12", "15"}},
};

// A row with two nulls gives the same result as no row: 43 and an unlisted 999 both end in empty
// text. The tests count the known systems that have an id per service, so filling or clearing a
// cell can change those totals.
const SystemIds kBySystemId[] = {
    {1, {"29", "18,36"}},
    {2, {"64", "35"}},
    {3, {"18,99", "7"}},
    {4, {"19,58", "6"}},
    {9, {"33", "4"}},
    {10, {"22", "41"}},
    {11, {"87", "4918"}},
    {12, {"24", "5"}},
    {13, {"21", "2"}},
    {14, {"4", "3"}},
    {15, {"20", "8"}},
    {16, {"5", "9"}},
    {17, {"37,137", "4912"}},
    {18, {"41", "38"}},
    {19, {"30", "33"}},
    {20, {"78", "21"}},
    {21, {"35", "20"}},
    {22, {"32", "17"}},
    {23, {"23", "16"}},
    {25, {"119", "4922"}},
    {26, {"59", "22"}},
    {27, {"62", "28"}},
    {28, {"61", "4924"}},
    {29, {"50", "25"}},
    {31, {"86", "34"}},
    {32, {"11", "14"}},
    {33, {"12", "15"}},
    {40, {"66", "26"}},
    {41, {"60", "27"}},
    {42, {"63", "4937"}},
    {43, {nullptr, nullptr}},
    {45, {"57", "4925"}},
    {46, {"123", "4926"}},
    {48, {"68", "31"}},
    {52, {nullptr, nullptr}},
    {57, {"7", "10"}},
    {58, {"8", "11"}},
    {59, {"9", "12"}},
    {60, {"48", "4919"}},
    {61, {"38", "13"}},
    {62, {"46", "39"}},
    {64, {"16", "4911"}},
    {65, {"25", "4914"}},
    {66, {"15", "40"}},
    {70, {"136", "4956"}},
    {72, {"274", "4930"}},
    {75, {"52", "23"}},
    {76, {"26", "4913"}},
    {77, {nullptr, "5010"}},
    {79, {"121", "4931"}},
    {80, {"127", "4928"}},
    {82, {"120", "4923"}},
    {86, {"75", "4942"}},
    {90, {nullptr, "4948"}},
    {102, {"70", "4939"}},
    {104, {"133", "4927"}},
    {105, {"128", "34"}},
    {106, {"51", "4936"}},
    {109, {"84", "4949"}},
    {113, {"27", "4929"}},
    {114, {"150", "4955"}},
    {115, {"67", "32"}},
    {116, {"53", "4929"}},
    {117, {"125", "4933"}},
    {118, {"149", "4934"}},
    {130, {"114", "4947"}},
    {135, {"13", "1"}},
    {138, {"6", "1"}},
    {141, {nullptr, nullptr}},
    {142, {"80,79", "24"}},
    {207, {nullptr, "4959"}},
    {211, {"166", "4957"}},
    {216, {nullptr, nullptr}},
    {221, {nullptr, nullptr}},
    {225, {"130", "4971"}},
};

using Pick = const char* ProviderIds::*;

// The pick argument is a pointer to a ProviderIds member, which lets one search serve both
// columns.
std::string lookUp(const std::vector<std::string>& slugs, std::optional<int32_t> systemId, Pick pick) {
    // Built once, on the first call, and only read afterwards; the language guards that
    // initialisation, so concurrent callers need no lock. The copied rows point at string
    // literals, which live as long as the program. If a slug were listed twice, emplace would keep
    // the first row.
    static const std::unordered_map<std::string, ProviderIds> bySlug = [] {
        std::unordered_map<std::string, ProviderIds> map;
        for (const SlugIds& row : kBySlug) map.emplace(row.slug, row.ids);
        return map;
    }();
    static const std::unordered_map<int32_t, ProviderIds> byId = [] {
        std::unordered_map<int32_t, ProviderIds> map;
        for (const SystemIds& row : kBySystemId) map.emplace(row.systemId, row.ids);
        return map;
    }();
    // Order matters: for {"tic_80", "sony_psp"} with system 57, the first slug has no row, the
    // second gives "38" for IGDB, and system 57's "7" is never reached.
    for (const std::string& slug : slugs) {
        auto it = bySlug.find(toLower(slug));
        // The null test is needed before the conversion to std::string, which must not be given a
        // null pointer. It also lets the search go on past a row without this service's id:
        // "commodore_cbm2" with system 66 falls through to "15".
        if (it != bySlug.end() && it->second.*pick) return it->second.*pick;
    }
    // Reached when no slug gave a value, including when the list is empty.
    if (systemId) {
        auto it = byId.find(*systemId);
        if (it != byId.end() && it->second.*pick) return it->second.*pick;
    }
    return {};
}

}  // namespace

// For {"thomson_to7", "thomson_mo5"} this gives "156", from the second slug, because the first has
// a null here.
std::string igdbPlatformIds(const std::vector<std::string>& slugs, std::optional<int32_t> systemId) {
    return lookUp(slugs, systemId, &ProviderIds::igdb);
}

// For those same two slugs this gives "5022", from the first.
std::string theGamesDbPlatformIds(const std::vector<std::string>& slugs, std::optional<int32_t> systemId) {
    return lookUp(slugs, systemId, &ProviderIds::theGamesDb);
}

}  // namespace qn::systems
