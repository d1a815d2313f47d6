/*
 * Supplies nine emulator profiles as the text of one JSON array, with no parsing or lookup of its
 * own, so the including code has to parse it first. The rows overlap: platform 3do is in rows 0
 * and 12, extension iso in rows 0, 1, 12 and 20, and one executable pattern is shared by rows 10,
 * 11 and 12. Editing a single value can therefore change how several rows compare.
 */
#pragma once
// A small catalog for the matching tests: the rows that make each matching step decide.
#include <string>

namespace qn::test {

// The json delimiter is needed because "mGBA (Game Boy)" contains a closing parenthesis followed
// by a quote, which would end a plain raw string. Backslashes reach the JSON parser as written:
// \\. decodes to \., a literal dot in a regular expression. The last three rows hold the unusual
// hints: "([" does not compile as a regular expression, "dosbox" has no anchors, and null is not a
// string.
inline const char* kMatchCatalog = R"json([
 {"catalogId": 0, "emulatorId": "4do", "emulatorName": "4DO", "profileName": "Default",
  "startupArguments": "-StartLoadFile \"{ImagePath}\" --StartFullScreen", "platforms": ["3do"],
  "imageExtensions": ["cue", "bin", "iso"], "startupExecutableHint": "^4do\\.exe$"},
 {"catalogId": 1, "emulatorId": "dolphin", "emulatorName": "Dolphin", "profileName": "Nintendo GameCube",
  "startupArguments": "--exec=\"{ImagePath}\" --batch", "platforms": ["nintendo_gamecube"],
  "imageExtensions": ["gcm", "iso", "rvz"], "startupExecutableHint": "^Dolphin\\.exe$"},
 {"catalogId": 10, "emulatorId": "retroarch", "emulatorName": "RetroArch", "profileName": "mGBA",
  "startupArguments": "-L \"cores/mgba_libretro.dll\" \"{ImagePath}\"", "platforms": ["nintendo_gameboyadvance"],
  "imageExtensions": ["gba", "zip"], "startupExecutableHint": "^retroarch\\.exe$"},
 {"catalogId": 11, "emulatorId": "retroarch", "emulatorName": "RetroArch", "profileName": "mGBA (Game Boy)",
  "startupArguments": "-L \"cores/mgba_libretro.dll\" \"{ImagePath}\"", "platforms": ["nintendo_gameboy"],
  "imageExtensions": ["gb", "gbc", "zip"], "startupExecutableHint": "^retroarch\\.exe$"},
 {"catalogId": 12, "emulatorId": "retroarch", "emulatorName": "RetroArch", "profileName": "4DO",
  "startupArguments": "-L \"cores/4do_libretro.dll\" \"{ImagePath}\"", "platforms": ["3do"],
  "imageExtensions": ["7z", "bin", "chd", "cue", "iso", "zip"], "startupExecutableHint": "^retroarch\\.exe$"},
 {"catalogId": 20, "emulatorId": "ppsspp", "emulatorName": "PPSSPP", "profileName": "Handheld",
  "startupArguments": "\"{ImagePath}\"", "platforms": ["sony_psp"],
  "imageExtensions": ["iso", "cso", "pbp"], "startupExecutableHint": "^PPSSPPWindows(64)?\\.exe$"},
 {"catalogId": 21, "emulatorId": "duckstation", "emulatorName": "DuckStation", "profileName": "Console",
  "startupArguments": "\"{ImagePath}\"", "platforms": ["sony_playstation"],
  "imageExtensions": ["cue", "chd", "pbp"], "startupExecutableHint": "(["},
 {"catalogId": 30, "emulatorId": "dosbox", "emulatorName": "DOSBox", "profileName": "Prompt",
  "startupArguments": "-conf \"{ImagePath}\"", "platforms": ["pc_dos"],
  "imageExtensions": ["conf"], "startupExecutableHint": "dosbox"},
 {"catalogId": 31, "emulatorId": "bottles", "emulatorName": "Bottles", "profileName": "Runner",
  "startupArguments": "run -e \"{ImagePath}\"", "platforms": ["pc_windows"],
  "imageExtensions": ["exe"], "startupExecutableHint": null}
])json";

}  // namespace qn::test
