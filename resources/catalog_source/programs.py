"""Emulator programs in catalog order, with their launch profiles.

RetroArch and RALibretro are listed here with their row count only; their rows come from the core
table (libretro_cores.py). Every template carries exactly one game placeholder: "{ImagePath}"
(the game file's full path), "{ImageNameNoExt}" (its name without folder and extension, for
programs that look games up by set name) or "{ImageName}".
"""

from collections import namedtuple

from systems import SYSTEMS, label

Program = namedtuple("Program", "id name website hint rows")
Row = namedtuple("Row", "profile args platforms extensions hint")

SAME = object()  # a row's hint: the program's own pattern


def row(profile, args, platforms, extensions="", hint=SAME):
    """platforms and extensions: space-separated lists (extensions keep their order)."""
    return Row(profile, args, platforms.split(), extensions.split(), hint)


def per_system(args, slugs, extensions=None):
    """One row per system named "Maker - System"; extensions default to the system's usual ones."""
    extensions = extensions or {}
    return [Row(label(slug), args, [slug], extensions.get(slug, "").split() or SYSTEMS[slug].extensions, SAME)
            for slug in slugs.split()]


def program(id, name, website, hint, *rows):
    flat = []
    for r in rows:
        flat.extend(r if isinstance(r, list) else [r])
    return Program(id, name, website, hint, flat)


def exe(name):
    """The usual hint: the executable's file name, nothing else."""
    return "^" + name.replace(".", "\\.") + "$"


GAME = '"{ImagePath}"'
YUZU_ARGS = '-f -g "{ImagePath}"'  # the yuzu family: -g names the game, -f starts in full screen
SWITCH = "nsp xci nca nro nso"
N64 = "z64 n64 v64"
CITRA_3DS = "3ds 3dsx cci cxi app"
XENIA_ARGS = '"{ImagePath}" --fullscreen'
XBOX360 = "iso xex zar"
PCSX2_QT = "iso chd cso bin img mdf nrg"
WINUAE_QUIET = "-s use_gui=no -s gfx_fullscreen_amiga=true"
AMIGA_DISKS = "adf adz dms ipf"
VICE_ARGS = '-autostart "{ImagePath}"'
RETROARCH = "retroarch"
RALIBRETRO = "ralibretro"

BIZHAWK = ("atari_2600 atari_7800 atari_jaguar atari_lynx coleco_vision mattel_intellivision magnavox_odyssey_2 "
           "fairchild_channelf vectrex nintendo_nes nintendo_famicom_disk nintendo_super_nes nintendo_64 "
           "nintendo_gameboy nintendo_gameboycolor nintendo_gameboyadvance nintendo_ds nintendo_virtualboy "
           "pokemon_mini sega_sg1000 sega_mastersystem sega_gamegear sega_genesis sega_cd sega_32x sega_saturn "
           "sony_playstation nec_turbografx_16 nec_turbografx_cd nec_supergrafx nec_pcfx snk_neogeopocket "
           "snk_neogeopocket_color bandai_wonderswan bandai_wonderswan_color apple_2 commodore_64 "
           "sinclair_zxspectrum amstrad_cpc")
BIZHAWK_FILES = {
    "atari_lynx": "lnx", "nintendo_nes": "nes unf", "nintendo_super_nes": "sfc smc",
    "nintendo_gameboy": "gb", "nintendo_gameboycolor": "gbc", "nintendo_64": N64,
    "sega_genesis": "md gen smd bin", "sega_cd": "cue chd", "sega_saturn": "cue chd",
    "sony_playstation": "cue chd", "nec_turbografx_cd": "cue chd", "nec_pcfx": "cue chd",
    "commodore_64": "d64 g64 prg t64 tap crt", "apple_2": "dsk do po",
}
MEDNAFEN = ("atari_lynx nintendo_gameboy nintendo_gameboycolor nintendo_gameboyadvance nintendo_nes "
            "nintendo_famicom_disk nintendo_super_nes nintendo_virtualboy sega_mastersystem sega_gamegear "
            "sega_genesis sega_saturn sony_playstation nec_turbografx_16 nec_turbografx_cd nec_supergrafx "
            "nec_pcfx snk_neogeopocket snk_neogeopocket_color bandai_wonderswan bandai_wonderswan_color")
MEDNAFEN_FILES = {
    "nintendo_nes": "nes unf", "sega_genesis": "md gen smd bin", "sega_saturn": "cue ccd chd m3u",
    "sony_playstation": "cue ccd chd toc m3u", "nec_turbografx_cd": "cue ccd chd toc m3u",
    "nec_pcfx": "cue ccd chd toc",
}
MESEN = ("nintendo_nes nintendo_famicom_disk nintendo_super_nes nintendo_gameboy nintendo_gameboycolor "
         "nec_turbografx_16 nec_turbografx_cd nec_supergrafx")
MESEN_FILES = {"nintendo_nes": "nes unf unif", "nintendo_super_nes": "sfc smc swc fig bs",
               "nec_turbografx_cd": "cue"}
HIGAN = ("nintendo_nes nintendo_super_nes nintendo_gameboy nintendo_gameboycolor nintendo_gameboyadvance "
         "sega_mastersystem sega_gamegear sega_genesis nec_turbografx_16 nec_supergrafx bandai_wonderswan "
         "bandai_wonderswan_color")
JGENESIS = ("sega_genesis sega_cd sega_32x sega_mastersystem sega_gamegear nintendo_nes nintendo_super_nes "
            "nintendo_gameboy nintendo_gameboycolor")
JGENESIS_FILES = {"sega_genesis": "md gen smd bin", "sega_cd": "cue chd", "nintendo_super_nes": "sfc smc"}

# ares names each system on its command line; the profile reads "Maker - <that name>".
ARES = [
    ("Atari", "Atari 2600", "atari_2600", "a26"),
    ("Bandai", "WonderSwan", "bandai_wonderswan", "ws"),
    ("Bandai", "WonderSwan Color", "bandai_wonderswan_color", "wsc"),
    ("Coleco", "ColecoVision", "coleco_vision", "col"),
    ("Microsoft", "MSX", "microsoft_msx", "rom"),
    ("Microsoft", "MSX2", "microsoft_msx2", "rom"),
    ("NEC", "PC Engine", "nec_turbografx_16", "pce"),
    ("NEC", "PC Engine CD", "nec_turbografx_cd", "cue chd"),
    ("NEC", "SuperGrafx", "nec_supergrafx", "sgx"),
    ("Nintendo", "Famicom", "nintendo_nes", "nes"),
    ("Nintendo", "Famicom Disk System", "nintendo_famicom_disk", "fds"),
    ("Nintendo", "Super Famicom", "nintendo_super_nes", "sfc smc"),
    ("Nintendo", "Nintendo 64", "nintendo_64", N64),
    ("Nintendo", "Nintendo 64DD", "nintendo_64", "ndd"),
    ("Nintendo", "Game Boy", "nintendo_gameboy", "gb"),
    ("Nintendo", "Game Boy Color", "nintendo_gameboycolor", "gbc"),
    ("Nintendo", "Game Boy Advance", "nintendo_gameboyadvance", "gba"),
    ("Sega", "Game Gear", "sega_gamegear", "gg"),
    ("Sega", "Master System", "sega_mastersystem", "sms"),
    ("Sega", "Mega Drive", "sega_genesis", "md gen smd bin"),
    ("Sega", "Mega 32X", "sega_32x", "32X"),
    ("Sega", "Mega CD", "sega_cd", "cue chd"),
    ("Sega", "Mega CD 32X", "sega_cd sega_32x", "cue chd"),
    ("Sega", "SG-1000", "sega_sg1000", "sg"),
    ("SNK", "Neo Geo AES", "snk_neogeo_aes", "zip"),
    ("SNK", "Neo Geo Pocket", "snk_neogeopocket", "ngp"),
    ("SNK", "Neo Geo Pocket Color", "snk_neogeopocket_color", "ngc"),
    ("Sinclair", "ZX Spectrum", "sinclair_zxspectrum", "tzx tap z80"),
    ("Sony", "PlayStation", "sony_playstation", "cue chd"),
]


def ares_rows():
    rows = []
    for maker, system, slugs, files in ARES:
        disc = files.split()[0] in ("cue", "ndd")
        # Cartridge sets load straight from zip archives; disc images do not.
        extensions = files if disc or files == "zip" else "zip " + files
        rows.append(row(f"{maker} - {system}", f'--system "{system}" "{{ImagePath}}" --fullscreen', slugs, extensions))
    return rows


def winvice(profile, platform, executable):
    return row(profile, VICE_ARGS, platform, " ".join(SYSTEMS[platform].extensions), exe(executable))


PROGRAMS = [
    program("4do", "4DO", "https://github.com/fourdo/fourdo", exe("4do.exe"),
            row("Default", '-StartLoadFile "{ImagePath}" --StartFullScreen', "3do", "cue bin iso")),
    program("altirra", "Altirra", "https://www.virtualdub.org/altirra.html", "^Altirra(64|ARM64)?\\.exe$",
            row("Atari 8-bit", '/f "{ImagePath}"', "atari_8bit", "atr atx xfd dcm xex com car rom cas"),
            row("Atari 5200", '/hardware:5200 /f "{ImagePath}"', "atari_5200", "a52 car bin")),
    program("atari800", "Atari800", "https://atari800.github.io", exe("atari800.exe"),
            row("Default", '-fullscreen "{ImagePath}"', "atari_8bit", "atr atx xfd dcm xex com car rom cas")),
    program("azahar", "Azahar", "https://azahar-emu.org", "^azahar(-qt)?\\.exe$",
            row("Default", '-f "{ImagePath}"', "nintendo_3ds", CITRA_3DS)),
    program("bgb", "BGB", "https://bgb.bircd.org", "^bgb(64)?\\.exe$",
            row("Game Boy", GAME, "nintendo_gameboy", "gb"),
            row("Game Boy Color", GAME, "nintendo_gameboycolor", "gbc cgb"),
            # Reloads the ROM whenever the file changes: for people building their own games.
            row("Watch ROM File", '-watch "{ImagePath}"', "nintendo_gameboy nintendo_gameboycolor", "gb gbc"),
            row("No Battery Saves", '-nobatt "{ImagePath}"', "nintendo_gameboy nintendo_gameboycolor", "gb gbc")),
    program("bigpemu", "BigPEmu", "https://www.richwhitehouse.com/jaguar/", exe("BigPEmu.exe"),
            row("Default", GAME, "atari_jaguar", "j64 jag rom abs cof bin prg")),
    program("bizhawk", "BizHawk", "https://tasvideos.org/BizHawk", exe("EmuHawk.exe"),
            per_system(GAME, BIZHAWK, BIZHAWK_FILES)),
    program("blastem", "BlastEm", "https://www.retrodev.com/blastem/", exe("blastem.exe"),
            row("Default", '-f "{ImagePath}"', "sega_genesis", "md bin smd gen")),
    program("borked3ds", "Borked3DS", "https://github.com/Borked3DS/Borked3DS", "^borked3ds(-qt)?\\.exe$",
            row("Default", '-f "{ImagePath}"', "nintendo_3ds", CITRA_3DS)),
    program("cemu", "Cemu", "https://cemu.info", exe("Cemu.exe"),
            row("Default", YUZU_ARGS, "nintendo_wiiu", "wud wux wua rpx")),
    program("citra", "Citra", "https://citra-emu.org", exe("citra-qt.exe"),
            row("Default", GAME, "nintendo_3ds", CITRA_3DS)),
    program("citron", "Citron", "https://citron-emu.org", exe("citron.exe"),
            row("Default", YUZU_ARGS, "nintendo_switch", SWITCH)),
    program("cxbx-reloaded", "Cxbx-Reloaded", "https://cxbx-reloaded.co.uk", exe("cxbx.exe"),
            row("Default", '/load "{ImagePath}"', "xbox", "xbe")),
    program("dosbox", "DOSBox", "https://www.dosbox.com", exe("DOSBox.exe"),
            row("Default", '"{ImagePath}" -fullscreen -exit', "pc_dos", "exe com bat")),
    program("desmume", "DeSmuME", "https://desmume.org", "^DeSmuME.*\\.exe$",
            row("Default", GAME, "nintendo_ds", "nds")),
    program("dolphin", "Dolphin", "https://dolphin-emu.org", exe("Dolphin.exe"),
            row("Nintendo GameCube", '--exec="{ImagePath}" --batch', "nintendo_gamecube",
                "elf dol gcm tgc ciso gcz iso wad dff rvz m3u"),
            row("Nintendo Wii", '--exec="{ImagePath}" --batch', "nintendo_wii",
                "elf dol iso wbfs ciso gcz wad rvz wia m3u")),
    program("duckstation", "DuckStation", "https://www.duckstation.org",
            "^duckstation-qt-x64-ReleaseLTCG\\.exe$",
            row("Default", '-batch -fullscreen -- "{ImagePath}"', "sony_playstation",
                "cue bin img iso chd pbp ecm mds m3u exe")),
    program("eden", "Eden", "https://eden-emu.dev", exe("eden.exe"),
            row("Default", YUZU_ARGS, "nintendo_switch", SWITCH)),
    program("fceux", "FCEUX", "https://fceux.com", "^fceux(64)?\\.exe$",
            row("NES", GAME, "nintendo_nes", "nes unf unif"),
            row("Famicom Disk System", GAME, "nintendo_famicom_disk", "fds"),
            row("PAL", '-pal 1 "{ImagePath}"', "nintendo_nes", "nes unf unif")),
    program("fs-uae", "FS-UAE", "https://fs-uae.net", exe("fs-uae.exe"),
            row("Default", '--fullscreen --floppy_drive_0="{ImagePath}"', "commodore_amiga", AMIGA_DISKS)),
    # FinalBurn Neo finds a game by its set name in its own ROM folders.
    program("fbneo", "FinalBurn Neo", "https://neo-source.com", "^fbneo(64)?\\.exe$",
            row("Fullscreen", "{ImageNameNoExt}", "arcade snk_neogeo_aes", "zip 7z"),
            row("Windowed", "-w {ImageNameNoExt}", "arcade snk_neogeo_aes", "zip 7z")),
    program("flashplayerprojector", "Flash Player Projector",
            "https://www.adobe.com/support/flashplayer/debug_downloads.html", "^flashplayer.*\\.exe$",
            row("Default", GAME, "adobe_flash", "swf")),
    program("flycast", "Flycast", "https://github.com/flyinghead/flycast", exe("flycast.exe"),
            row("Default", GAME, "sega_dreamcast arcade", "gdi cdi chd cue m3u zip 7z")),
    program("fuse", "Fuse", "https://fuse-emulator.sourceforge.net", exe("fuse.exe"),
            row("ZX Spectrum", GAME, "sinclair_zxspectrum", "tzx tap z80 sna rzx scl trd"),
            row("ZX Spectrum +3", '--machine plus3 "{ImagePath}"', "sinclair_zxspectrum3", "dsk")),
    program("gbe+", "GBE+", "https://github.com/shonumi/gbe-plus", "^gbe_plus(_qt)?\\.exe$",
            per_system(GAME, "nintendo_gameboy nintendo_gameboycolor nintendo_gameboyadvance pokemon_mini")),
    program("gambatte", "Gambatte", "https://github.com/sinamas/gambatte", "^gambatte_qt(_nonpsr)?\\.exe$",
            per_system(GAME, "nintendo_gameboy nintendo_gameboycolor")),
    program("kegafusion", "Kega Fusion", "https://www.carpeludum.com/kega-fusion/", exe("Fusion.exe"),
            row("Sega Mega Drive", '-gen -fullscreen "{ImagePath}"', "sega_genesis", "md gen smd bin"),
            row("Sega Master System", '-sms -fullscreen "{ImagePath}"', "sega_mastersystem", "sms"),
            row("Sega Game Gear", '-gg -fullscreen "{ImagePath}"', "sega_gamegear", "gg"),
            row("Sega CD", '-scd -fullscreen "{ImagePath}"', "sega_cd", "cue iso"),
            row("Sega 32X", '-32x -fullscreen "{ImagePath}"', "sega_32x", "32x")),
    program("lime3ds", "Lime3DS", "https://github.com/Lime3DS/Lime3DS", "^lime3ds(-qt|-gui)?\\.exe$",
            row("Default", '-f "{ImagePath}"', "nintendo_3ds", CITRA_3DS)),
    program("localeemulator", "Locale Emulator", "https://github.com/xupefei/Locale-Emulator", exe("LEProc.exe"),
            row("Default", '-run "{ImagePath}"', "pc_windows")),
    program("m64py", "M64Py", "https://m64py.sourceforge.net", exe("m64py.exe"),
            row("Default", GAME, "nintendo_64", N64)),
    # MAME finds a game by its set name in its own ROM folders.
    program("mame", "MAME", "https://www.mamedev.org", exe("mame.exe"),
            row("Default", "{ImageNameNoExt}", "arcade", "zip")),
    program("mednafen", "Mednafen", "https://mednafen.github.io", exe("mednafen.exe"),
            per_system('-video.fs 1 "{ImagePath}"', MEDNAFEN, MEDNAFEN_FILES)),
    program("mesen", "Mesen", "https://www.mesen.ca", exe("Mesen.exe"),
            per_system(GAME, MESEN, MESEN_FILES)),
    program("mesen-s", "Mesen-S", "https://github.com/SourMesen/Mesen-S", exe("Mesen-S.exe"),
            row("Default", GAME, "nintendo_super_nes nintendo_gameboy nintendo_gameboycolor",
                "sfc smc swc fig bs gb gbc")),
    program("model2emulator", "Model 2 Emulator", "https://nebula.emulatronia.com", "^emulator(_multicpu)?\\.exe$",
            row("Default", "{ImageNameNoExt}", "arcade", "zip")),
    program("nanoboyadvance", "NanoboyAdvance", "https://github.com/nba-emu/NanoBoyAdvance",
            exe("NanoBoyAdvance.exe"),
            row("Default", GAME, "nintendo_gameboyadvance", "gba")),
    program("nestopia", "Nestopia", "http://0ldsk00l.ca/nestopia/", exe("nestopia.exe"),
            row("Default", GAME, "nintendo_nes nintendo_famicom_disk", "nes fds unf unif")),
    program("nulldc", "NullDC", "https://github.com/skmp/nulldc", "^nullDC.*\\.exe$",
            row("Default", '-config ImageReader:DefaultImage="{ImagePath}"', "sega_dreamcast", "gdi cdi")),
    program("pcsx2", "PCSX2", "https://pcsx2.net", "^pcsx2-qt(x64)?(-avx2)?\\.exe$",
            row("Default", '-batch -fullscreen -- "{ImagePath}"', "sony_playstation2", PCSX2_QT),
            row("No GUI", '-nogui -fullscreen -- "{ImagePath}"', "sony_playstation2", PCSX2_QT),
            row("Fast Boot", '-batch -fastboot -fullscreen -- "{ImagePath}"', "sony_playstation2", PCSX2_QT),
            row("Full Boot", '-batch -slowboot -fullscreen -- "{ImagePath}"', "sony_playstation2", PCSX2_QT),
            row("Big Picture", '-bigpicture -batch -fullscreen -- "{ImagePath}"', "sony_playstation2", PCSX2_QT),
            row("1.6 (wxWidgets)", '--nogui --fullscreen "{ImagePath}"', "sony_playstation2",
                "iso cso bin img mdf nrg", exe("pcsx2.exe"))),
    program("pcsxr-pgxp", "PCSXR-PGXP", "https://github.com/iCatButler/pcsxr", exe("pcsxr-pgxp.exe"),
            row("Default", '-nogui -cdfile "{ImagePath}"', "sony_playstation", "bin cue img iso mdf pbp")),
    # PCem starts a machine configuration, not a game file.
    program("pcem", "PCem", "https://pcem-emulator.co.uk", exe("PCem.exe"),
            row("Default", '--config "{ImagePath}"', "pc_dos pc_windows")),
    program("ppsspp", "PPSSPP", "https://www.ppsspp.org", "^PPSSPPWindows(64)?\\.exe$",
            row("Default", '"{ImagePath}" --fullscreen', "sony_psp", "iso cso pbp chd"),
            row("Pause Menu Exits", '"{ImagePath}" --pause-menu-exit --fullscreen', "sony_psp", "iso cso pbp chd")),
    program("project64", "Project64", "https://www.pj64-emu.com", exe("Project64.exe"),
            row("Default", GAME, "nintendo_64", N64)),
    program(RALIBRETRO, "RALibRetro", "https://github.com/RetroAchievements/RALibretro", exe("RALibretro.exe")),
    program("raproject64", "RAProject64", "https://retroachievements.org", exe("RAP64.exe"),
            row("Default", GAME, "nintendo_64", N64)),
    # RPCS3 boots a game folder (or its EBOOT.BIN), so no file type picks its games out.
    program("rpcs3", "RPCS3", "https://rpcs3.net", exe("rpcs3.exe"),
            row("Windowed", '--no-gui "{ImagePath}"', "sony_playstation3"),
            row("Fullscreen", '--no-gui --fullscreen "{ImagePath}"', "sony_playstation3")),
    program("reicast", "Reicast", "https://github.com/skmp/reicast-emulator", exe("reicast.exe"),
            row("Default", GAME, "sega_dreamcast", "gdi cdi chd")),
    program(RETROARCH, "RetroArch", "https://www.retroarch.com", exe("retroarch.exe")),
    program("rosaliesmupengui", "Rosalie's Mupen GUI", "https://github.com/Rosalie241/RMG", exe("RMG.exe"),
            row("Default", '--fullscreen "{ImagePath}"', "nintendo_64", N64)),
    program("ruffle", "Ruffle", "https://ruffle.rs", exe("ruffle.exe"),
            row("Default", '--fullscreen "{ImagePath}"', "adobe_flash", "swf")),
    program("ryujinx", "Ryujinx", "https://ryujinx.app", exe("Ryujinx.exe"),
            row("Default", '--fullscreen "{ImagePath}"', "nintendo_switch", SWITCH),
            row("Avalonia", '--fullscreen "{ImagePath}"', "nintendo_switch", SWITCH, exe("Ryujinx.Ava.exe"))),
    program("sameboy", "SameBoy", "https://sameboy.github.io", exe("sameboy.exe"),
            per_system(GAME, "nintendo_gameboy nintendo_gameboycolor")),
    # ScummVM starts a game by the target name it was added under.
    program("scummvm", "ScummVM", "https://www.scummvm.org", exe("scummvm.exe"),
            row("Default", "-f {ImageName}", "pc_dos pc_windows")),
    program("snes9x", "Snes9X", "https://www.snes9x.com", "^snes9x(-x64)?\\.exe$",
            row("Default", '-fullscreen "{ImagePath}"', "nintendo_super_nes", "sfc smc swc fig bs")),
    program("stella", "Stella", "https://stella-emu.github.io", exe("Stella.exe"),
            row("Default", '-fullscreen 1 "{ImagePath}"', "atari_2600", "a26 bin")),
    program("sudachi", "Sudachi", "https://sudachi.emuplace.app", exe("sudachi.exe"),
            row("Default", YUZU_ARGS, "nintendo_switch", SWITCH)),
    program("supermodel", "Supermodel", "https://www.supermodel3.com", exe("Supermodel.exe"),
            row("Default", '"{ImagePath}" -fullscreen', "arcade", "zip")),
    program("suyu", "Suyu", "https://suyu.dev", exe("suyu.exe"),
            row("Default", YUZU_ARGS, "nintendo_switch", SWITCH)),
    program("teknoparrot", "TeknoParrot", "https://teknoparrot.com", exe("TeknoParrotUi.exe"),
            row("Default", '--profile="{ImagePath}"', "arcade", "xml")),
    program("virtualjaguar", "Virtual Jaguar", "https://icculus.org/virtualjaguar/", exe("virtualjaguar.exe"),
            row("Default", GAME, "atari_jaguar", "j64 jag rom abs cof bin")),
    program("visualboyadvance", "VisualBoyAdvance", "https://sourceforge.net/projects/vba/",
            exe("VisualBoyAdvance.exe"),
            row("Default", GAME, "nintendo_gameboyadvance nintendo_gameboy nintendo_gameboycolor", "gba gb gbc")),
    program("visualboyadvance-m", "VisualBoyAdvance-M", "https://visualboyadvance-m.org",
            exe("visualboyadvance-m.exe"),
            row("Default", '--fullscreen "{ImagePath}"', "nintendo_gameboyadvance nintendo_gameboy nintendo_gameboycolor",
                "gba gb gbc")),
    program("visualpinballx", "Visual Pinball X", "https://github.com/vpinball/vpinball", "^VPinballX(64)?\\.exe$",
            row("Default", '-play "{ImagePath}"', "pc_windows", "vpx")),
    # Vita3K runs an installed title by its id, which is the name of the title's folder.
    program("vita3k", "Vita3K", "https://vita3k.org", exe("Vita3K.exe"),
            row("Default", "-F -r {ImageNameNoExt}", "sony_vita")),
    program("winuae", "WinUAE", "https://www.winuae.net", "^winuae(64)?\\.exe$",
            row("Amiga 500", "-s quickstart=A500,0 " + WINUAE_QUIET + ' -s floppy0="{ImagePath}"',
                "commodore_amiga", AMIGA_DISKS),
            row("Amiga 1200", "-s quickstart=A1200,0 " + WINUAE_QUIET + ' -s floppy0="{ImagePath}"',
                "commodore_amiga", AMIGA_DISKS),
            row("Amiga CD32", "-s quickstart=CD32,0 " + WINUAE_QUIET + ' -cdimage="{ImagePath}"',
                "commodore_amiga_cd32", "cue iso chd"),
            row("Configuration", '-config="{ImagePath}" -s use_gui=no', "commodore_amiga", "uae")),
    program("winvice", "WinVice", "https://vice-emu.sourceforge.io", exe("x64sc.exe"),
            winvice("Commodore 64", "commodore_64", "x64sc.exe"),
            winvice("Commodore VIC-20", "commodore_vci20", "xvic.exe"),
            winvice("Commodore Plus/4", "commodore_plus4", "xplus4.exe"),
            winvice("Commodore PET", "commodore_pet", "xpet.exe"),
            winvice("Commodore CBM-II", "commodore_cbm2", "xcbm2.exe")),
    program("xemu", "Xemu", "https://xemu.app", exe("xemu.exe"),
            row("Default", '-full-screen -dvd_path "{ImagePath}"', "xbox", "iso")),
    program("xenia", "Xenia", "https://xenia.jp", exe("xenia.exe"),
            row("Master", XENIA_ARGS, "xbox360", XBOX360),
            row("Canary", XENIA_ARGS, "xbox360", XBOX360, exe("xenia_canary.exe")),
            row("Canary Netplay", XENIA_ARGS, "xbox360", XBOX360, exe("xenia_canary_netplay.exe"))),
    program("xenia_edge", "Xenia Edge", "https://github.com/has207/xenia-edge", exe("xenia_edge.exe"),
            row("Default", XENIA_ARGS, "xbox360", XBOX360)),
    program("yabuse", "Yabause", "https://yabause.org", exe("yabause.exe"),
            row("Default", '-a -f -i "{ImagePath}"', "sega_saturn", "cue iso")),
    program("ymir", "Ymir", "https://github.com/StrikerX3/Ymir", "^ymir(-sdl3)?\\.exe$",
            row("Default", GAME, "sega_saturn", "cue iso chd ccd mds")),
    program("zsnes", "ZSNES", "https://www.zsnes.com", "^zsnesw?\\.exe$",
            row("Default", GAME, "nintendo_super_nes", "sfc smc swc fig")),
    program("ares", "ares", "https://ares-emu.net", exe("ares.exe"), ares_rows()),
    program("bluemsx", "blueMSX", "http://www.bluemsx.com", exe("blueMSX.exe"),
            row("Cartridge", '/rom1 "{ImagePath}" /fullscreen', "microsoft_msx microsoft_msx2", "rom mx1 mx2"),
            row("Disk", '/diskA "{ImagePath}" /fullscreen', "microsoft_msx microsoft_msx2", "dsk"),
            row("Cassette", '/cas "{ImagePath}" /fullscreen', "microsoft_msx microsoft_msx2", "cas")),
    program("bsnes", "bsnes", "https://github.com/bsnes-emu/bsnes", exe("bsnes.exe"),
            row("Default", '--fullscreen "{ImagePath}"', "nintendo_super_nes", "sfc smc bs")),
    program("bsnes-hd", "bsnes-hd", "https://github.com/DerKoun/bsnes-hd", "^bsnes[_-]hd\\.exe$",
            row("Default", '--fullscreen "{ImagePath}"', "nintendo_super_nes", "sfc smc")),
    program("bsnes-mt", "bsnes-mt", "https://tanalin.com/en/projects/bsnes-mt/", exe("bsnes-mt.exe"),
            row("Default", '--fullscreen "{ImagePath}"', "nintendo_super_nes", "sfc smc")),
    # decaf plays a title folder (the one holding code, content and meta).
    program("decaf-emu", "decaf-emu", "https://github.com/decaf-emu/decaf-emu", "^decaf-(cli|sdl)\\.exe$",
            row("Default", 'play "{ImagePath}"', "nintendo_wiiu")),
    program("epsxe", "ePSXe", "https://www.epsxe.com", exe("ePSXe.exe"),
            row("Default", '-nogui -loadbin "{ImagePath}"', "sony_playstation", "bin cue iso img mdf pbp")),
    program("gopher64", "gopher64", "https://github.com/gopher64/gopher64", "^gopher64.*\\.exe$",
            row("Default", GAME, "nintendo_64", N64)),
    program("higan", "higan", "https://github.com/higan-emu/higan", exe("higan.exe"),
            per_system(GAME, HIGAN)),
    program("jgenesis", "jgenesis", "https://github.com/jsgroth/jgenesis", exe("jgenesis-cli.exe"),
            per_system('--file-path "{ImagePath}"', JGENESIS, JGENESIS_FILES)),
    program("m64p", "m64p", "https://github.com/loganmc10/m64p", exe("mupen64plus-gui.exe"),
            row("Default", GAME, "nintendo_64", N64)),
    program("mgba", "mGBA", "https://mgba.io", exe("mGBA.exe"),
            per_system('-f "{ImagePath}"', "nintendo_gameboyadvance nintendo_gameboy nintendo_gameboycolor")),
    program("melonds", "melonDS", "https://melonds.kuribo64.net", exe("melonDS.exe"),
            row("Default", '-f "{ImagePath}"', "nintendo_ds nintendo_dsi", "nds")),
    program("punes", "puNES", "https://github.com/punesemu/puNES", "^punes(64)?\\.exe$",
            row("Default", GAME, "nintendo_nes nintendo_famicom_disk", "nes fds unf unif")),
    program("redream", "redream", "https://redream.io", exe("redream.exe"),
            row("Default", GAME, "sega_dreamcast", "gdi cdi chd cue")),
    # shadPS4 boots a game folder (or its eboot.bin).
    program("shadps4", "shadPS4", "https://shadps4.net", exe("shadPS4.exe"),
            row("Default", '-g "{ImagePath}"', "sony_playstation4")),
    program("simple64", "simple64", "https://simple64.github.io", exe("simple64-gui.exe"),
            row("Default", GAME, "nintendo_64", N64)),
    program("yuzu", "yuzu", "https://yuzu-emu.org", exe("yuzu.exe"),
            row("Default", YUZU_ARGS, "nintendo_switch", SWITCH)),
    program("ppssppsdl", "PPSSPPSDL", "https://www.ppsspp.org", None,
            row("Default", '"{ImagePath}" --pause-menu-exit --fullscreen', "sony_psp", "iso cso pbp chd")),
    program("armsx2", "ARMSX2", "https://github.com/ARMSX2/ARMSX2", None,
            row("Default", GAME, "sony_playstation2", "iso chd cso bin")),
    program("astris", "Astris", None, None,
            row("Default", GAME, "nintendo_switch", "nsp xci")),
]
