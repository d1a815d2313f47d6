#!/usr/bin/env python3
"""Writes resources/emulator_catalog.json from the tables beside this script.

Run it after editing the tables:  python3 resources/catalog_source/generate_catalog.py
The build embeds the committed JSON; it never runs this script. Before writing, the script checks
the facts that the rest of the program relies on (ids, programs, placeholders, platform slugs,
the rows other code names by id) and refuses to write a catalog that breaks one of them.
"""

import json
import os
import re
import sys

sys.dont_write_bytecode = True  # keep the source folder free of caches

from libretro_cores import CORES
from programs import PROGRAMS, RALIBRETRO, RETROARCH, SAME
from systems import SYSTEMS, short_label

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "..", "emulator_catalog.json")

# No preset has the id 559. Ids are never reused or renumbered: user overrides are keyed by them.
RETIRED_IDS = {559}

ARCHIVES = ["7z", "zip"]  # RetroArch unpacks these itself for any core


def retroarch_rows():
    for c in sorted(CORES, key=lambda c: c.name):
        extensions = sorted({e for _, exts in c.systems for e in exts} | set(ARCHIVES))
        yield dict(profileName=c.display,
                   startupArguments=f'-L "cores/{c.name}_libretro.dll" "{{ImagePath}}"',
                   platforms=[slug for slug, _ in c.systems],
                   imageExtensions=extensions)


def ralibretro_rows():
    for c in sorted(CORES, key=lambda c: c.name):
        files = dict(c.systems)
        for slug in c.ralibretro:
            console = SYSTEMS[slug].ra_console
            yield dict(profileName=f"{c.display} ({short_label(slug)})",
                       startupArguments=f'--core {c.name}_libretro --system {console} --game "{{ImagePath}}"',
                       platforms=[slug],
                       imageExtensions=sorted(set(files[slug])))


def program_rows(p):
    if p.id == RETROARCH:
        return list(retroarch_rows())
    if p.id == RALIBRETRO:
        return list(ralibretro_rows())
    return [dict(profileName=r.profile, startupArguments=r.args, platforms=list(r.platforms),
                 imageExtensions=list(r.extensions), startupExecutableHint=p.hint if r.hint is SAME else r.hint)
            for r in p.rows]


def build():
    rows = []
    ids = (i for i in range(10**6) if i not in RETIRED_IDS)
    for p in PROGRAMS:
        for r in program_rows(p):
            rows.append({
                "catalogId": next(ids),
                "emulatorId": p.id,
                "emulatorName": p.name,
                "website": p.website,
                "profileName": r["profileName"],
                "startupArguments": r["startupArguments"],
                "platforms": r["platforms"],
                "imageExtensions": r["imageExtensions"],
                "startupExecutableHint": r.get("startupExecutableHint", p.hint),
            })
    return rows


# ---- facts the catalog must keep -------------------------------------------------------------

PROGRAM_ROWS = [
    ("4do", "4DO", 1), ("altirra", "Altirra", 2), ("atari800", "Atari800", 1), ("azahar", "Azahar", 1),
    ("bgb", "BGB", 4), ("bigpemu", "BigPEmu", 1), ("bizhawk", "BizHawk", 39), ("blastem", "BlastEm", 1),
    ("borked3ds", "Borked3DS", 1), ("cemu", "Cemu", 1), ("citra", "Citra", 1), ("citron", "Citron", 1),
    ("cxbx-reloaded", "Cxbx-Reloaded", 1), ("dosbox", "DOSBox", 1), ("desmume", "DeSmuME", 1),
    ("dolphin", "Dolphin", 2), ("duckstation", "DuckStation", 1), ("eden", "Eden", 1), ("fceux", "FCEUX", 3),
    ("fs-uae", "FS-UAE", 1), ("fbneo", "FinalBurn Neo", 2), ("flashplayerprojector", "Flash Player Projector", 1),
    ("flycast", "Flycast", 1), ("fuse", "Fuse", 2), ("gbe+", "GBE+", 4), ("gambatte", "Gambatte", 2),
    ("kegafusion", "Kega Fusion", 5), ("lime3ds", "Lime3DS", 1), ("localeemulator", "Locale Emulator", 1),
    ("m64py", "M64Py", 1), ("mame", "MAME", 1), ("mednafen", "Mednafen", 21), ("mesen", "Mesen", 8),
    ("mesen-s", "Mesen-S", 1), ("model2emulator", "Model 2 Emulator", 1), ("nanoboyadvance", "NanoboyAdvance", 1),
    ("nestopia", "Nestopia", 1), ("nulldc", "NullDC", 1), ("pcsx2", "PCSX2", 6), ("pcsxr-pgxp", "PCSXR-PGXP", 1),
    ("pcem", "PCem", 1), ("ppsspp", "PPSSPP", 2), ("project64", "Project64", 1), ("ralibretro", "RALibRetro", 164),
    ("raproject64", "RAProject64", 1), ("rpcs3", "RPCS3", 2), ("reicast", "Reicast", 1),
    ("retroarch", "RetroArch", 156), ("rosaliesmupengui", "Rosalie's Mupen GUI", 1), ("ruffle", "Ruffle", 1),
    ("ryujinx", "Ryujinx", 2), ("sameboy", "SameBoy", 2), ("scummvm", "ScummVM", 1), ("snes9x", "Snes9X", 1),
    ("stella", "Stella", 1), ("sudachi", "Sudachi", 1), ("supermodel", "Supermodel", 1), ("suyu", "Suyu", 1),
    ("teknoparrot", "TeknoParrot", 1), ("virtualjaguar", "Virtual Jaguar", 1),
    ("visualboyadvance", "VisualBoyAdvance", 1), ("visualboyadvance-m", "VisualBoyAdvance-M", 1),
    ("visualpinballx", "Visual Pinball X", 1), ("vita3k", "Vita3K", 1), ("winuae", "WinUAE", 4),
    ("winvice", "WinVice", 5), ("xemu", "Xemu", 1), ("xenia", "Xenia", 3), ("xenia_edge", "Xenia Edge", 1),
    ("yabuse", "Yabause", 1), ("ymir", "Ymir", 1), ("zsnes", "ZSNES", 1), ("ares", "ares", 29),
    ("bluemsx", "blueMSX", 3), ("bsnes", "bsnes", 1), ("bsnes-hd", "bsnes-hd", 1), ("bsnes-mt", "bsnes-mt", 1),
    ("decaf-emu", "decaf-emu", 1), ("epsxe", "ePSXe", 1), ("gopher64", "gopher64", 1), ("higan", "higan", 12),
    ("jgenesis", "jgenesis", 9), ("m64p", "m64p", 1), ("mgba", "mGBA", 3), ("melonds", "melonDS", 1),
    ("punes", "puNES", 1), ("redream", "redream", 1), ("shadps4", "shadPS4", 1), ("simple64", "simple64", 1),
    ("yuzu", "yuzu", 1), ("ppssppsdl", "PPSSPPSDL", 1), ("armsx2", "ARMSX2", 1), ("astris", "Astris", 1),
]

TELLING = {
    0: ("4do", "4DO", "Default", '-StartLoadFile "{ImagePath}" --StartFullScreen', ["3do"],
        ["cue", "bin", "iso"], r"^4do\.exe$"),
    57: ("dolphin", "Dolphin", "Nintendo GameCube", '--exec="{ImagePath}" --batch', ["nintendo_gamecube"],
         ["elf", "dol", "gcm", "tgc", "ciso", "gcz", "iso", "wad", "dff", "rvz", "m3u"], r"^Dolphin\.exe$"),
    85: ("mame", "MAME", "Default", "{ImageNameNoExt}", ["arcade"], ["zip"], r"^mame\.exe$"),
    299: ("retroarch", "RetroArch", "4DO", '-L "cores/4do_libretro.dll" "{ImagePath}"', ["3do"],
          ["7z", "bin", "chd", "cue", "iso", "zip"], r"^retroarch\.exe$"),
    461: ("scummvm", "ScummVM", "Default", "-f {ImageName}", ["pc_dos", "pc_windows"], [], r"^scummvm\.exe$"),
    510: ("ares", "ares", "Sega - Mega 32X", '--system "Mega 32X" "{ImagePath}" --fullscreen', ["sega_32x"],
          ["zip", "32X"], r"^ares\.exe$"),
    560: ("ppssppsdl", "PPSSPPSDL", "Default", '"{ImagePath}" --pause-menu-exit --fullscreen', ["sony_psp"],
          ["iso", "cso", "pbp", "chd"], None),
}

SLUGS = set("""3do adobe_flash amstrad_cpc apple_2 arcade arduboy atari_2600 atari_5200 atari_7800 atari_8bit
atari_falcon030 atari_jaguar atari_lynx atari_st bandai_wonderswan bandai_wonderswan_color coleco_vision
commodore_64 commodore_amiga commodore_amiga_cd32 commodore_cbm2 commodore_cbm5x0 commodore_pet commodore_plus4
commodore_vci20 fairchild_channelf magnavox_odyssey_2 mattel_intellivision megaduck microsoft_msx microsoft_msx2
nec_pc88 nec_pc98 nec_pcfx nec_supergrafx nec_turbografx_16 nec_turbografx_cd nintendo_3ds nintendo_64 nintendo_ds
nintendo_dsi nintendo_famicom_disk nintendo_gameandwatch nintendo_gameboy nintendo_gameboyadvance
nintendo_gameboycolor nintendo_gamecube nintendo_nes nintendo_super_nes nintendo_switch nintendo_virtualboy
nintendo_wii nintendo_wiiu pc_dos pc_windows pokemon_mini sega_32x sega_cd sega_dreamcast sega_gamegear
sega_genesis sega_mastersystem sega_saturn sega_sg1000 sharp_x1 sharp_x68000 sinclair_zx81 sinclair_zxspectrum
sinclair_zxspectrum3 snk_neogeo_aes snk_neogeo_cd snk_neogeopocket snk_neogeopocket_color sony_playstation
sony_playstation2 sony_playstation3 sony_playstation4 sony_psp sony_vita thomson_mo5 thomson_to7 ti_83 tic_80
uzebox vectrex wasm4 watara_supervision xbox xbox360""".split())

KEYS = ["catalogId", "emulatorId", "emulatorName", "website", "profileName", "startupArguments", "platforms",
        "imageExtensions", "startupExecutableHint"]


def normalized_arguments(args):
    """The comparison form catalog matching uses for templates."""
    return args.lower().replace("{imagepath}", "").replace('"', "").strip()


def check(rows):
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    def count(test):
        return sum(1 for r in rows if test(r))

    expect(len(rows) == 562, f"{len(rows)} rows, not 562")
    expect([r["catalogId"] for r in rows] == list(range(559)) + [560, 561, 562], "ids are not 0-558, 560-562")
    expect(all(list(r) == KEYS for r in rows), "a row does not have exactly the nine keys in order")

    programs = []
    for r in rows:
        if not programs or programs[-1][0] != r["emulatorId"]:
            programs.append((r["emulatorId"], r["emulatorName"], 0))
        programs[-1] = (programs[-1][0], programs[-1][1], programs[-1][2] + 1)
        expect(r["emulatorName"] == programs[-1][1], f"row {r['catalogId']}: name differs within its program")
    expect(programs == PROGRAM_ROWS, "programs, their order or their row counts differ")

    by_id = {r["catalogId"]: r for r in rows}
    for cid, values in TELLING.items():
        got = by_id.get(cid)
        expect(got is not None and tuple(got[k] for k in KEYS[1:3] + KEYS[4:]) == values,
               f"row {cid} is not {values}: {got}")

    used = {s for r in rows for s in r["platforms"]}
    expect(used == SLUGS, f"slugs differ: extra {sorted(used - SLUGS)}, unused {sorted(SLUGS - used)}")
    expect(all(1 <= len(r["platforms"]) <= 16 for r in rows), "a row lists no platform or more than 16")
    expect(max(len(r["platforms"]) for r in rows) == 16, "no row lists 16 platforms")
    expect(count(lambda r: len(r["platforms"]) > 1) == 55, f"{count(lambda r: len(r['platforms']) > 1)} rows "
           "list more than one platform, not 55")
    expect(all(len(set(r["platforms"])) == len(r["platforms"]) for r in rows), "a row repeats a platform")

    expect(count(lambda r: r["profileName"] == "Default") == 69,
           f"{count(lambda r: r['profileName'] == 'Default')} Default rows, not 69")
    expect(all(r["profileName"] and r["startupArguments"] for r in rows), "an empty profile or template")
    distinct = len({r["startupArguments"] for r in rows})
    expect(distinct == 397, f"{distinct} distinct templates, not 397")
    empty = count(lambda r: normalized_arguments(r["startupArguments"]) == "")
    expect(empty == 95, f"{empty} templates are the bare path, not 95")
    for placeholder, n in (("{ImagePath}", 556), ("{ImageNameNoExt}", 5), ("{ImageName}", 1)):
        got = count(lambda r: placeholder in r["startupArguments"])
        expect(got == n, f"{placeholder} in {got} rows, not {n}")
    expect(all(len(re.findall(r"\{Image(Path|NameNoExt|Name)\}", r["startupArguments"])) == 1 for r in rows),
           "a template without exactly one placeholder")

    expect(count(lambda r: not r["imageExtensions"]) == 8,
           f"{count(lambda r: not r['imageExtensions'])} rows without extensions, not 8")
    odd = [e for r in rows for e in r["imageExtensions"] if e != e.lower() or "." in e or not e]
    expect(odd == ["32X"], f"extensions not lower case without a dot: {odd}")
    expect(all(len(set(r["imageExtensions"])) == len(r["imageExtensions"]) for r in rows),
           "a row repeats an extension")

    core = re.compile(r'^-L "cores/[^"/\\]+_libretro\.dll" ')
    retroarch = [r for r in rows if r["emulatorId"] == "retroarch"]
    expect(all(core.match(r["startupArguments"]) for r in retroarch), "a retroarch template without its core")

    expect([r["catalogId"] for r in rows if r["website"] is None] == [562], "a null website not only in the last row")
    nulls = [r["catalogId"] for r in rows if r["startupExecutableHint"] is None]
    expect(len(nulls) == 3 and 560 in nulls, f"null hints in {nulls}")
    for r in rows:
        hint = r["startupExecutableHint"]
        if hint is not None:
            try:
                re.compile(hint)
            except re.error as e:
                problems.append(f"row {r['catalogId']}: hint {hint!r} does not compile: {e}")
    matched = [r for r in rows if r["startupExecutableHint"]
               and re.search(r["startupExecutableHint"], "RetroArch.exe", re.IGNORECASE)]
    expect(matched == retroarch, "RetroArch.exe is recognised by rows other than the retroarch rows")

    first_iso = next(r["catalogId"] for r in rows if "iso" in r["imageExtensions"])
    expect(first_iso == 0, f"the first row listing iso is {first_iso}, not 0")
    return problems


def main():
    rows = build()
    problems = check(rows)
    if problems:
        print("catalog not written:", *problems, sep="\n  ", file=sys.stderr)
        return 1
    text = json.dumps(rows, indent=1, ensure_ascii=False) + "\n"
    with open(OUTPUT, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    print(f"wrote {len(rows)} presets, {len(text.encode('utf-8'))} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
