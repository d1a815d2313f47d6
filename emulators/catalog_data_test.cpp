// Facts about the rows of the built-in catalog that other code and stored user data rely on:
// ids (user overrides are keyed by them), the programs and their row counts, the rows named by id,
// the platform slugs, the placeholders and the executable patterns. Every edit of the catalog's
// data must keep them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulators/catalog.h"
#include "emulators/catalog_match.h"
#include "emulators/catalog_search.h"
#include "emulators/linux_programs.h"
#include "emulators/systems.h"

namespace qn {
namespace {

const std::vector<CatalogEntry>& loaded() {
    static const std::vector<CatalogEntry> catalog = [] {
        std::vector<CatalogEntry> rows;
        catalog::load(rows);
        return rows;
    }();
    return catalog;
}

size_t countRows(const std::function<bool(const CatalogEntry&)>& test) {
    return static_cast<size_t>(std::count_if(loaded().begin(), loaded().end(), test));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CatalogData, IdsAndProgramsInOrder) {
    const auto& catalog = loaded();
    ASSERT_EQ(catalog.size(), 562u);
    std::vector<int32_t> expectedIds;
    for (int32_t id = 0; id <= 562; ++id)
        if (id != 559) expectedIds.push_back(id);
    std::vector<int32_t> ids;
    for (const CatalogEntry& e : catalog) ids.push_back(e.catalogId);
    EXPECT_EQ(ids, expectedIds);

    struct Program {
        std::string id, name;
        int rows;
    };
    const std::vector<Program> expected = {
        {"4do", "4DO", 1}, {"altirra", "Altirra", 2}, {"atari800", "Atari800", 1}, {"azahar", "Azahar", 1},
        {"bgb", "BGB", 4}, {"bigpemu", "BigPEmu", 1}, {"bizhawk", "BizHawk", 39}, {"blastem", "BlastEm", 1},
        {"borked3ds", "Borked3DS", 1}, {"cemu", "Cemu", 1}, {"citra", "Citra", 1}, {"citron", "Citron", 1},
        {"cxbx-reloaded", "Cxbx-Reloaded", 1}, {"dosbox", "DOSBox", 1}, {"desmume", "DeSmuME", 1},
        {"dolphin", "Dolphin", 2}, {"duckstation", "DuckStation", 1}, {"eden", "Eden", 1}, {"fceux", "FCEUX", 3},
        {"fs-uae", "FS-UAE", 1}, {"fbneo", "FinalBurn Neo", 2},
        {"flashplayerprojector", "Flash Player Projector", 1}, {"flycast", "Flycast", 1}, {"fuse", "Fuse", 2},
        {"gbe+", "GBE+", 4}, {"gambatte", "Gambatte", 2}, {"kegafusion", "Kega Fusion", 5},
        {"lime3ds", "Lime3DS", 1}, {"localeemulator", "Locale Emulator", 1}, {"m64py", "M64Py", 1},
        {"mame", "MAME", 1}, {"mednafen", "Mednafen", 21}, {"mesen", "Mesen", 8}, {"mesen-s", "Mesen-S", 1},
        {"model2emulator", "Model 2 Emulator", 1}, {"nanoboyadvance", "NanoboyAdvance", 1},
        {"nestopia", "Nestopia", 1}, {"nulldc", "NullDC", 1}, {"pcsx2", "PCSX2", 6},
        {"pcsxr-pgxp", "PCSXR-PGXP", 1}, {"pcem", "PCem", 1}, {"ppsspp", "PPSSPP", 2},
        {"project64", "Project64", 1}, {"ralibretro", "RALibRetro", 164}, {"raproject64", "RAProject64", 1},
        {"rpcs3", "RPCS3", 2}, {"reicast", "Reicast", 1}, {"retroarch", "RetroArch", 156},
        {"rosaliesmupengui", "Rosalie's Mupen GUI", 1}, {"ruffle", "Ruffle", 1}, {"ryujinx", "Ryujinx", 2},
        {"sameboy", "SameBoy", 2}, {"scummvm", "ScummVM", 1}, {"snes9x", "Snes9X", 1}, {"stella", "Stella", 1},
        {"sudachi", "Sudachi", 1}, {"supermodel", "Supermodel", 1}, {"suyu", "Suyu", 1},
        {"teknoparrot", "TeknoParrot", 1}, {"virtualjaguar", "Virtual Jaguar", 1},
        {"visualboyadvance", "VisualBoyAdvance", 1}, {"visualboyadvance-m", "VisualBoyAdvance-M", 1},
        {"visualpinballx", "Visual Pinball X", 1}, {"vita3k", "Vita3K", 1}, {"winuae", "WinUAE", 4},
        {"winvice", "WinVice", 5}, {"xemu", "Xemu", 1}, {"xenia", "Xenia", 3}, {"xenia_edge", "Xenia Edge", 1},
        {"yabuse", "Yabause", 1}, {"ymir", "Ymir", 1}, {"zsnes", "ZSNES", 1}, {"ares", "ares", 29},
        {"bluemsx", "blueMSX", 3}, {"bsnes", "bsnes", 1}, {"bsnes-hd", "bsnes-hd", 1}, {"bsnes-mt", "bsnes-mt", 1},
        {"decaf-emu", "decaf-emu", 1}, {"epsxe", "ePSXe", 1}, {"gopher64", "gopher64", 1}, {"higan", "higan", 12},
        {"jgenesis", "jgenesis", 9}, {"m64p", "m64p", 1}, {"mgba", "mGBA", 3}, {"melonds", "melonDS", 1},
        {"punes", "puNES", 1}, {"redream", "redream", 1}, {"shadps4", "shadPS4", 1}, {"simple64", "simple64", 1},
        {"yuzu", "yuzu", 1}, {"ppssppsdl", "PPSSPPSDL", 1}, {"armsx2", "ARMSX2", 1}, {"astris", "Astris", 1},
    };
    // Runs of equal emulatorId in catalog order: a program split in two shows up twice and fails.
    std::vector<Program> programs;
    for (const CatalogEntry& e : catalog) {
        if (programs.empty() || programs.back().id != e.emulatorId) programs.push_back({e.emulatorId, e.emulatorName, 0});
        EXPECT_EQ(e.emulatorName, programs.back().name) << e.catalogId;
        ++programs.back().rows;
    }
    ASSERT_EQ(expected.size(), 93u);
    EXPECT_EQ(programs.size(), expected.size());
    for (size_t i = 0; i < std::min(programs.size(), expected.size()); ++i) {
        EXPECT_EQ(programs[i].id, expected[i].id) << "program " << i;
        EXPECT_EQ(programs[i].name, expected[i].name) << expected[i].id;
        EXPECT_EQ(programs[i].rows, expected[i].rows) << expected[i].id;
    }
}

TEST(CatalogData, TellingRows) {
    struct Telling {
        int32_t id;
        std::string emulatorId, emulatorName, profile, arguments;
        std::vector<std::string> platforms, extensions;
        std::string hint;
    };
    const std::vector<Telling> telling = {
        {0, "4do", "4DO", "Default", "-StartLoadFile \"{ImagePath}\" --StartFullScreen", {"3do"},
         {"cue", "bin", "iso"}, "^4do\\.exe$"},
        {57, "dolphin", "Dolphin", "Nintendo GameCube", "--exec=\"{ImagePath}\" --batch", {"nintendo_gamecube"},
         {"elf", "dol", "gcm", "tgc", "ciso", "gcz", "iso", "wad", "dff", "rvz", "m3u"}, "^Dolphin\\.exe$"},
        {85, "mame", "MAME", "Default", "{ImageNameNoExt}", {"arcade"}, {"zip"}, "^mame\\.exe$"},
        {299, "retroarch", "RetroArch", "4DO", "-L \"cores/4do_libretro.dll\" \"{ImagePath}\"", {"3do"},
         {"7z", "bin", "chd", "cue", "iso", "zip"}, "^retroarch\\.exe$"},
        {461, "scummvm", "ScummVM", "Default", "-f {ImageName}", {"pc_dos", "pc_windows"}, {}, "^scummvm\\.exe$"},
        {510, "ares", "ares", "Sega - Mega 32X", "--system \"Mega 32X\" \"{ImagePath}\" --fullscreen", {"sega_32x"},
         {"zip", "32X"}, "^ares\\.exe$"},
        {560, "ppssppsdl", "PPSSPPSDL", "Default", "\"{ImagePath}\" --pause-menu-exit --fullscreen", {"sony_psp"},
         {"iso", "cso", "pbp", "chd"}, ""},
    };
    for (const Telling& t : telling) {
        const CatalogEntry* e = catalog::findById(loaded(), t.id);
        ASSERT_NE(e, nullptr) << t.id;
        EXPECT_EQ(e->emulatorId, t.emulatorId) << t.id;
        EXPECT_EQ(e->emulatorName, t.emulatorName) << t.id;
        EXPECT_EQ(e->profileName, t.profile) << t.id;
        EXPECT_EQ(e->startupArguments, t.arguments) << t.id;
        EXPECT_EQ(e->platforms, t.platforms) << t.id;
        EXPECT_EQ(e->imageExtensions, t.extensions) << t.id;
        EXPECT_EQ(e->startupExecutableHint, t.hint) << t.id;
    }
}

TEST(CatalogData, PlatformSlugs) {
    const std::set<std::string> expected = {
        "3do", "adobe_flash", "amstrad_cpc", "apple_2", "arcade", "arduboy", "atari_2600", "atari_5200",
        "atari_7800", "atari_8bit", "atari_falcon030", "atari_jaguar", "atari_lynx", "atari_st", "bandai_wonderswan",
        "bandai_wonderswan_color", "coleco_vision", "commodore_64", "commodore_amiga", "commodore_amiga_cd32",
        "commodore_cbm2", "commodore_cbm5x0", "commodore_pet", "commodore_plus4", "commodore_vci20",
        "fairchild_channelf", "magnavox_odyssey_2", "mattel_intellivision", "megaduck", "microsoft_msx",
        "microsoft_msx2", "nec_pc88", "nec_pc98", "nec_pcfx", "nec_supergrafx", "nec_turbografx_16",
        "nec_turbografx_cd", "nintendo_3ds", "nintendo_64", "nintendo_ds", "nintendo_dsi", "nintendo_famicom_disk",
        "nintendo_gameandwatch", "nintendo_gameboy", "nintendo_gameboyadvance", "nintendo_gameboycolor",
        "nintendo_gamecube", "nintendo_nes", "nintendo_super_nes", "nintendo_switch", "nintendo_virtualboy",
        "nintendo_wii", "nintendo_wiiu", "pc_dos", "pc_windows", "pokemon_mini", "sega_32x", "sega_cd",
        "sega_dreamcast", "sega_gamegear", "sega_genesis", "sega_mastersystem", "sega_saturn", "sega_sg1000",
        "sharp_x1", "sharp_x68000", "sinclair_zx81", "sinclair_zxspectrum", "sinclair_zxspectrum3", "snk_neogeo_aes",
        "snk_neogeo_cd", "snk_neogeopocket", "snk_neogeopocket_color", "sony_playstation", "sony_playstation2",
        "sony_playstation3", "sony_playstation4", "sony_psp", "sony_vita", "thomson_mo5", "thomson_to7", "ti_83",
        "tic_80", "uzebox", "vectrex", "wasm4", "watara_supervision", "xbox", "xbox360",
    };
    ASSERT_EQ(expected.size(), 89u);
    std::set<std::string> used;
    size_t most = 0;
    for (const CatalogEntry& e : loaded()) {
        EXPECT_FALSE(e.platforms.empty()) << e.catalogId;
        most = std::max(most, e.platforms.size());
        used.insert(e.platforms.begin(), e.platforms.end());
        EXPECT_EQ(std::set<std::string>(e.platforms.begin(), e.platforms.end()).size(), e.platforms.size())
            << e.catalogId << " lists a platform twice";
    }
    EXPECT_EQ(used, expected);
    EXPECT_EQ(most, 16u);
    EXPECT_EQ(countRows([](const CatalogEntry& e) { return e.platforms.size() > 1; }), 55u);

    // The slugs that name a system are exactly the systems table's; five have no system.
    std::set<std::string> withoutSystem;
    for (const std::string& slug : used)
        if (!systems::idFromSlug(slug)) withoutSystem.insert(slug);
    EXPECT_EQ(withoutSystem, (std::set<std::string>{"adobe_flash", "arduboy", "sharp_x1", "tic_80", "wasm4"}));
    std::set<std::string> tableSlugs;
    for (const systems::SlugRow& row : systems::slugRows()) tableSlugs.insert(row.slug);
    std::set<std::string> withSystem;
    std::set_difference(used.begin(), used.end(), withoutSystem.begin(), withoutSystem.end(),
                        std::inserter(withSystem, withSystem.end()));
    EXPECT_EQ(withSystem, tableSlugs);
}

TEST(CatalogData, ProfilesAndTemplates) {
    EXPECT_EQ(countRows([](const CatalogEntry& e) { return e.profileName == "Default"; }), 69u);
    EXPECT_EQ(countRows([](const CatalogEntry& e) { return e.profileName.empty() || e.startupArguments.empty(); }), 0u);

    std::set<std::string> templates;
    for (const CatalogEntry& e : loaded()) templates.insert(e.startupArguments);
    EXPECT_EQ(templates.size(), 397u);

    // Each template passes the game exactly one way.
    const std::regex placeholder(R"(\{Image(Path|NameNoExt|Name)\})");
    std::map<std::string, size_t> rowsWith;
    for (const CatalogEntry& e : loaded()) {
        auto found = std::sregex_iterator(e.startupArguments.begin(), e.startupArguments.end(), placeholder);
        EXPECT_EQ(std::distance(found, std::sregex_iterator()), 1) << e.catalogId << ": " << e.startupArguments;
        for (const char* name : {"{ImagePath}", "{ImageNameNoExt}", "{ImageName}"})
            if (contains(e.startupArguments, name)) ++rowsWith[name];
    }
    EXPECT_EQ(rowsWith["{ImagePath}"], 556u);
    EXPECT_EQ(rowsWith["{ImageNameNoExt}"], 5u);
    EXPECT_EQ(rowsWith["{ImageName}"], 1u);

    // An emulator whose template is only the quoted game path matches these rows by its arguments.
    EXPECT_EQ(countRows([](const CatalogEntry& e) { return catalog::normalizeArguments(e.startupArguments).empty(); }),
              95u);

    // Catalog matching finds a RetroArch row by the core file in its template: every row names one,
    // under "cores/", and no two rows name the same core.
    std::set<std::string> cores;
    for (const CatalogEntry& e : loaded()) {
        if (e.emulatorId != "retroarch") continue;
        EXPECT_EQ(e.startupArguments.rfind("-L \"cores/", 0), 0u) << e.catalogId << ": " << e.startupArguments;
        std::optional<std::string> core = catalog::findRetroArchCorePath(e.startupArguments);
        ASSERT_TRUE(core) << e.catalogId;
        EXPECT_EQ(core->rfind("cores/", 0), 0u) << *core;
        EXPECT_TRUE(core->size() > 13 && core->substr(core->size() - 13) == "_libretro.dll") << *core;
        EXPECT_TRUE(cores.insert(*core).second) << *core << " named twice";
    }
    EXPECT_EQ(cores.size(), 156u);
}

TEST(CatalogData, Extensions) {
    EXPECT_EQ(countRows([](const CatalogEntry& e) { return e.imageExtensions.empty(); }), 8u);
    std::vector<std::string> unusual;
    for (const CatalogEntry& e : loaded()) {
        for (const std::string& ext : e.imageExtensions) {
            bool plain = !ext.empty() && std::none_of(ext.begin(), ext.end(), [](char c) {
                return c == '.' || (c >= 'A' && c <= 'Z') || c == ' ';
            });
            if (!plain) unusual.push_back(ext);
        }
        EXPECT_EQ(std::set<std::string>(e.imageExtensions.begin(), e.imageExtensions.end()).size(),
                  e.imageExtensions.size())
            << e.catalogId << " lists a file type twice";
    }
    EXPECT_EQ(unusual, std::vector<std::string>{"32X"});

    // Matching by file types alone scores the whole catalog; the first row that opens iso files wins
    // ties among them, and that is the first row of all.
    auto firstIso = std::find_if(loaded().begin(), loaded().end(), [](const CatalogEntry& e) {
        return std::find(e.imageExtensions.begin(), e.imageExtensions.end(), "iso") != e.imageExtensions.end();
    });
    ASSERT_NE(firstIso, loaded().end());
    EXPECT_EQ(firstIso->catalogId, 0);
}

TEST(CatalogData, ExecutablePatterns) {
    for (const CatalogEntry& e : loaded()) {
        if (e.startupExecutableHint.empty()) continue;
        EXPECT_NO_THROW(std::regex(e.startupExecutableHint, std::regex::ECMAScript | std::regex::icase))
            << e.catalogId << ": " << e.startupExecutableHint;
    }
    std::vector<int32_t> retroarchIds, matchedIds;
    for (const CatalogEntry& e : loaded())
        if (e.emulatorId == "retroarch") retroarchIds.push_back(e.catalogId);
    for (const CatalogEntry* e : catalog::matchExecutable(loaded(), "/opt/Emu/RetroArch/RetroArch.exe"))
        matchedIds.push_back(e->catalogId);
    EXPECT_EQ(retroarchIds.size(), 156u);
    EXPECT_EQ(matchedIds, retroarchIds);

    // Each program's own executable is recognised as that program.
    const std::vector<std::pair<std::string, std::string>> executables = {
        {"Dolphin.exe", "dolphin"}, {"mame.exe", "mame"}, {"RALibretro.exe", "ralibretro"},
        {"EmuHawk.exe", "bizhawk"}, {"pcsx2-qt.exe", "pcsx2"}, {"xvic.exe", "winvice"},
    };
    for (const auto& [file, emulatorId] : executables) {
        std::vector<const CatalogEntry*> matched = catalog::matchExecutable(loaded(), "/opt/Emu/" + file);
        ASSERT_FALSE(matched.empty()) << file;
        for (const CatalogEntry* e : matched) EXPECT_EQ(e->emulatorId, emulatorId) << file;
    }
}

TEST(CatalogData, LinuxProgramsFindTheirPresetsAndNothingElse) {
    struct Case {
        std::string file;
        std::string emulatorId;  // empty: no preset fits
        size_t rows;
    };
    const Case cases[] = {
        {"/usr/games/mgba-qt", "mgba", 3},
        {"/usr/games/mgba", "mgba", 3},
        {"/usr/games/mupen64plus", "m64p", 1},
        {"/usr/games/mupen64plus-qt", "m64p", 1},
        {"/usr/bin/fuse-sdl", "fuse", 2},
        {"/usr/games/dolphin-emu", "dolphin", 2},
        {"/usr/games/dolphin-emu-nogui", "dolphin", 2},
        {"/usr/games/pcsxr", "pcsxr-pgxp", 1},
        {"/usr/games/yabause-qt", "yabuse", 1},
        {"/usr/games/vba", "visualboyadvance", 1},
        {"/usr/bin/yuzu-cmd", "yuzu", 1},
        {"/usr/games/stella", "stella", 1},
        {"/usr/games/mame", "mame", 1},
        {"/usr/games/scummvm", "scummvm", 1},
        {"/usr/games/PPSSPPSDL", "ppssppsdl", 1},
        {"/usr/bin/retroarch", "retroarch", 156},
        {"/home/me/RetroArch-Linux-x86_64.AppImage", "retroarch", 156},
        {"/var/lib/flatpak/exports/bin/org.libretro.RetroArch", "retroarch", 156},
        {"/home/me/.local/share/flatpak/exports/bin/org.DolphinEmu.dolphin-emu", "dolphin", 2},
        // No standalone preset: nothing is taken for it.
        {"/usr/games/hatari", "", 0},
        {"/opt/android-sdk/emulator/emulator", "", 0},  // not the Windows-only Model 2 Emulator
        {"/usr/bin/nestopia", "nestopia", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<const CatalogEntry*> rows = catalog::matchExecutable(loaded(), c.file);
        EXPECT_EQ(rows.size(), c.rows);
        for (const CatalogEntry* row : rows) EXPECT_EQ(row->emulatorId, c.emulatorId);
    }

    // Every Linux name leads to its own program's presets only, and every program named exists.
    std::set<std::string> programs;
    for (const CatalogEntry& e : loaded()) programs.insert(e.emulatorId);
    for (const std::string& id : programs) {
        for (const std::string& name : catalog::linuxNames(id)) {
            SCOPED_TRACE(name);
            const std::vector<const CatalogEntry*> rows = catalog::matchExecutable(loaded(), "/usr/bin/" + name);
            EXPECT_FALSE(rows.empty());
            for (const CatalogEntry* row : rows) EXPECT_EQ(row->emulatorId, id);
            // Searching for the name finds the program's presets.
            const std::vector<const CatalogEntry*> found = catalog::search(loaded(), name);
            EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const CatalogEntry* e) { return e->emulatorId == id; }));
        }
    }
    // Where a program is installed with a window and as a command line, the preset's program is the
    // one with a window: the names are tried in order, and the first is never a command-line build.
    for (const std::string& id : programs) {
        const std::vector<std::string>& names = catalog::linuxNames(id);
        if (names.empty()) continue;
        const std::string& first = names.front();
        EXPECT_FALSE(first.ends_with("-cmd") || first.ends_with("-nogui") || first.ends_with("-cli")) << id;
    }
    for (const char* id : {"ralibretro", "4do", "winuae", "project64", "model2emulator"}) {
        EXPECT_TRUE(programs.count(id)) << id;
        EXPECT_TRUE(catalog::isWindowsOnly(id)) << id;
    }
    EXPECT_FALSE(catalog::isWindowsOnly("retroarch"));

    // Presets of the Windows-only libretro front end come after every other search result.
    const std::vector<const CatalogEntry*> mgba = catalog::search(loaded(), "mgba");
    const auto firstWindowsOnly = std::find_if(mgba.begin(), mgba.end(),
                                               [](const CatalogEntry* e) { return e->emulatorId == "ralibretro"; });
    ASSERT_NE(firstWindowsOnly, mgba.end());
    EXPECT_NE(firstWindowsOnly, mgba.begin());
    EXPECT_TRUE(std::all_of(firstWindowsOnly, mgba.end(), [](const CatalogEntry* e) { return catalog::isWindowsOnly(e->emulatorId); }));
}

// What the loader cannot show: which values are null in the resource and how it is laid out.
TEST(CatalogData, ResourceText) {
    const std::string_view text = catalog::resourceText();
    const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(text);
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), 562u);

    const std::vector<std::string> keys = {"catalogId", "emulatorId", "emulatorName", "website", "profileName",
                                           "startupArguments", "platforms", "imageExtensions",
                                           "startupExecutableHint"};
    std::vector<int64_t> nullWebsites, nullHints;
    for (const auto& row : rows) {
        std::vector<std::string> rowKeys;
        for (const auto& [key, value] : row.items()) rowKeys.push_back(key);
        EXPECT_EQ(rowKeys, keys) << row.value("catalogId", -1);
        const int64_t id = row.at("catalogId").get<int64_t>();
        if (row.at("website").is_null()) nullWebsites.push_back(id);
        else EXPECT_FALSE(row.at("website").get<std::string>().empty()) << id;
        if (row.at("startupExecutableHint").is_null()) nullHints.push_back(id);
        else EXPECT_FALSE(row.at("startupExecutableHint").get<std::string>().empty()) << id;
    }
    EXPECT_EQ(nullWebsites, std::vector<int64_t>{562});
    EXPECT_EQ(nullHints.size(), 3u);
    EXPECT_NE(std::find(nullHints.begin(), nullHints.end(), 560), nullHints.end());

    // One space per level, LF line ends, a final line end: the form the generator writes.
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_EQ(rows.dump(1) + "\n", text);
}

}  // namespace
}  // namespace qn
