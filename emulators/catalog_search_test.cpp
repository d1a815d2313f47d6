#include "emulators/catalog_search.h"

#include <gtest/gtest.h>

namespace qn::catalog {
namespace {

CatalogEntry preset(int32_t id, std::string emulatorId, std::string name, std::string profile,
                    std::vector<std::string> platforms) {
    CatalogEntry e;
    e.catalogId = id;
    e.emulatorId = std::move(emulatorId);
    e.emulatorName = std::move(name);
    e.profileName = std::move(profile);
    e.startupArguments = "\"{ImagePath}\"";
    e.platforms = std::move(platforms);
    return e;
}

const std::vector<CatalogEntry>& fixture() {
    static const std::vector<CatalogEntry> catalog = {
        preset(0, "kegafusion", "Kega Fusion", "Genesis", {"sega_genesis"}),
        preset(1, "emu10", "Emu 10", "Default", {"3do"}),
        preset(2, "emu2", "Emu 2", "Default", {"3do"}),
        preset(3, "snes9x", "Snes9X", "Default", {"nintendo_super_nes"}),
        preset(4, "fceux", "FCEUX", "NES", {"nintendo_nes"}),
        preset(5, "retroarch", "RetroArch", "Genesis Plus GX", {"sega_genesis", "sega_cd", "sega_mastersystem"}),
        preset(6, "pokeemu", "\xC3\x89mulateur", "Pok\xC3\xA9mon", {"pokemon_mini"}),
        preset(7, "flash", "Ruffle", "Default", {"adobe_flash"}),
        preset(8, "emu2", "Emu 2", "Default", {"3do"}),  // same label as row 2: keeps catalog order
        preset(9, "ralibretro", "RALibRetro", "Genesis Plus GX (MD)", {"sega_genesis"}),  // no Linux build
        preset(10, "dolphin", "Dolphin", "Nintendo GameCube", {"nintendo_gamecube"}),
        // A program's second system: after its main one, though its label sorts first.
        preset(11, "fceux", "FCEUX", "Famicom Disk System", {"nintendo_famicom_disk"}),
    };
    return catalog;
}

std::vector<int32_t> ids(const std::vector<const CatalogEntry*>& found) {
    std::vector<int32_t> out;
    for (const CatalogEntry* e : found) out.push_back(e->catalogId);
    return out;
}

TEST(CatalogSearch, Queries) {
    struct Case {
        const char* query;
        std::vector<int32_t> expected;  // by program name, each program's presets in catalog order
    };
    const Case cases[] = {
        // Everything, "Emu 2" before "Emu 10"; the preset of a program with no Linux build last.
        {"", {10, 2, 8, 1, 6, 4, 11, 0, 5, 7, 3, 9}},
        {"  \t ", {10, 2, 8, 1, 6, 4, 11, 0, 5, 7, 3, 9}},
        {"mega drive", {0, 5, 9}},              // the system name of "sega_genesis"
        {"drive MEGA", {0, 5, 9}},              // any order, any case
        {"nes", {4, 0, 5, 3, 9}},               // inside "nintendo_super_nes", "snes9x" and "genesis"
        {"famicom disk", {11}},                 // a platform's name
        {"fceux", {4, 11}},                     // the main system first, as Browse... lists them
        {"emulateur pokemon", {6}},             // accents folded away
        {"\xC3\x89MULATEUR", {6}},
        {"mini", {6}},
        {"adobe flash", {7}},                   // a slug without a system: its title
        {"genesis cd", {5}},
        {"genesis nosuchword", {}},
        {"\xE2\x80\x94", {10, 2, 8, 1, 6, 4, 11, 0, 5, 7, 3, 9}},  // the label's dash is searchable
        {"emu2", {2, 8}},
        {"ar", {5}},
        // The names the program has on Linux: Debian's and the Flatpak id.
        {"dolphin-emu-nogui", {10}},
        {"org.DolphinEmu", {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids(search(fixture(), c.query)), c.expected);
    }
}

TEST(CatalogSearch, EmptyCatalog) {
    EXPECT_TRUE(search({}, "").empty());
    EXPECT_TRUE(search({}, "nes").empty());
}

}  // namespace
}  // namespace qn::catalog
