#include "emulators/linux_programs.h"

#include <algorithm>
#include <map>

#include "foundation/text.h"

namespace qn::catalog {
namespace {

std::string asciiLowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), asciiLower);
    return text;
}

// Names a catalog pattern does not already recognise (with ".exe" put after a bare name):
// Debian's program names, other distributions' and the projects' own Linux builds, Flatpak ids.
// A program with no Linux build of its own has no entry here, and neither does one without a
// preset of its own, so such a program is never taken for another. Each list is in the order a
// preset looks for its installed program: the build with a window before a command-line twin
// ("yuzu" before "yuzu-cmd", though the pattern finds "yuzu" too).
const std::map<std::string, std::vector<std::string>>& namesById() {
    static const std::map<std::string, std::vector<std::string>> names = {
        {"ares", {"dev.ares.ares"}},
        {"azahar", {"org.azahar_emu.Azahar"}},
        {"bigpemu", {"com.richwhitehouse.BigPEmu"}},
        {"cemu", {"info.cemu.Cemu"}},
        {"citra", {"citra", "org.citra_emu.citra"}},
        {"dolphin", {"dolphin-emu", "dolphin-emu-nogui", "org.DolphinEmu.dolphin-emu"}},
        {"duckstation", {"duckstation-qt", "duckstation-nogui", "org.duckstation.DuckStation"}},
        {"flycast", {"org.flycast.Flycast"}},
        {"fs-uae", {"net.fsuae.FS-UAE"}},
        {"fuse", {"fuse-sdl", "fuse-gtk"}},
        {"gopher64", {"io.github.gopher64.gopher64"}},
        {"kegafusion", {"kega-fusion"}},
        {"lime3ds", {"io.github.lime3ds.Lime3DS"}},
        // mupen64plus-ui-console and its Qt front end open a game given on the command line.
        {"m64p", {"mupen64plus", "mupen64plus-qt"}},
        {"mame", {"org.mamedev.MAME"}},
        {"melonds", {"net.kuribo64.melonDS"}},
        {"mgba", {"mgba-qt", "io.mgba.mGBA"}},
        {"pcsx2", {"pcsx2", "net.pcsx2.PCSX2"}},
        {"pcsxr-pgxp", {"pcsxr"}},
        {"ppsspp", {"ppsspp", "PPSSPPQt", "org.ppsspp.PPSSPP"}},
        {"ppssppsdl", {"PPSSPPSDL"}},
        {"retroarch", {"org.libretro.RetroArch"}},
        {"rosaliesmupengui", {"com.github.Rosalie241.RMG"}},
        {"rpcs3", {"net.rpcs3.RPCS3"}},
        {"ruffle", {"rs.ruffle.Ruffle"}},
        {"ryujinx", {"org.ryujinx.Ryujinx"}},
        {"scummvm", {"org.scummvm.ScummVM"}},
        {"shadps4", {"net.shadps4.shadPS4"}},
        {"simple64", {"io.github.simple64.simple64"}},
        {"snes9x", {"snes9x-gtk", "com.snes9x.Snes9x"}},
        {"stella", {"io.github.stella_emu.Stella"}},
        {"visualboyadvance", {"vba"}},
        {"xemu", {"app.xemu.xemu"}},
        {"yabuse", {"yabause-qt", "yabause-gtk"}},
        {"yuzu", {"yuzu", "yuzu-cmd", "org.yuzu_emu.yuzu"}},
    };
    return names;
}

const char* const kWindowsOnly[] = {
    "4do", "altirra", "bgb", "bsnes-mt", "cxbx-reloaded", "localeemulator", "model2emulator",
    "nulldc", "project64", "ralibretro", "raproject64", "teknoparrot", "winuae",
};

}  // namespace

std::vector<std::string> programsNamed(const std::string& fileName) {
    std::vector<std::string> ids;
    const std::string wanted = asciiLowered(fileName);
    if (wanted.empty()) return ids;
    for (const auto& [id, names] : namesById()) {
        for (const std::string& name : names) {
            if (asciiLowered(name) != wanted) continue;
            ids.push_back(id);
            break;
        }
    }
    return ids;
}

const std::vector<std::string>& linuxNames(const std::string& emulatorId) {
    static const std::vector<std::string> none;
    const auto found = namesById().find(emulatorId);
    return found == namesById().end() ? none : found->second;
}

bool isWindowsOnly(const std::string& emulatorId) {
    return std::any_of(std::begin(kWindowsOnly), std::end(kWindowsOnly),
                       [&](const char* id) { return emulatorId == id; });
}

std::string appImageProgramName(const std::string& fileName) {
    if (!endsWith(asciiLowered(fileName), ".appimage")) return {};
    const size_t end = fileName.find_first_of("-_. ");
    return fileName.substr(0, end);
}

}  // namespace qn::catalog
