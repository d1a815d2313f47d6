"""Libretro cores: the rows of RetroArch (one per core) and of RALibretro (one per core and system).

Each core: its file name without "_libretro.dll", its display name, the systems it plays with the
file types it opens for each, and the systems for which RALibretro gets a profile of its own
(RALibretro starts a core for one console id at a time). Extensions follow the cores' own lists,
trimmed to the types their users actually load.
"""

from collections import namedtuple

Core = namedtuple("Core", "name display systems ralibretro")


ALL = "all"  # every system of the core gets a RALibretro profile


def core(name, display, systems, ralibretro=()):
    """systems: [(slug, "ext ext ...")]; ralibretro: the slugs that get a RALibretro profile, or ALL."""
    systems = [(slug, exts.split()) for slug, exts in systems]
    ral = [slug for slug, _ in systems] if ralibretro == ALL else list(ralibretro)
    return Core(name, display, systems, ral)

GB = "nintendo_gameboy"
GBC = "nintendo_gameboycolor"
GBA = "nintendo_gameboyadvance"
NES = "nintendo_nes"
FDS = "nintendo_famicom_disk"
SNES = "nintendo_super_nes"
MD = "sega_genesis"
SMS = "sega_mastersystem"
GG = "sega_gamegear"
SCD = "sega_cd"
SG = "sega_sg1000"
PCE = "nec_turbografx_16"
PCECD = "nec_turbografx_cd"
SGX = "nec_supergrafx"
PSX = "sony_playstation"
SAT = "sega_saturn"
NGP = "snk_neogeopocket"
NGPC = "snk_neogeopocket_color"
ARC = "arcade"

MSX_SYSTEMS = [("microsoft_msx", "rom mx1 dsk cas m3u"), ("microsoft_msx2", "rom mx2 dsk cas m3u")]
SNES_ROMS = "smc sfc swc fig"
GENPLUS = [(MD, "md smd gen bin 68k mdx"), (SMS, "sms bin"), (GG, "gg"), (SCD, "cue iso chd m3u"), (SG, "sg")]
PSX_DISCS = "cue bin img iso chd pbp m3u"
SATURN_DISCS = "cue iso ccd mds chd m3u"
C64_FILES = "d64 d71 d81 g64 t64 tap prg p00 crt x64 m3u"
PC98_DISKS = "d98 98d fdi fdd 2hd tfd d88 88d hdm xdf dup hdi thd nhd hdd"

CORES = [
    core("4do", "4DO", [("3do", "cue bin iso chd")], ALL),
    core("81", "EightyOne", [("sinclair_zx81", "p tzx t81")], ALL),
    core("a5200", "a5200", [("atari_5200", "a52 bin")], ALL),
    core("arduous", "Arduous", [("arduboy", "hex")], ALL),
    core("atari800", "Atari800", [("atari_8bit", "atr xfd atx dcm cas xex com car rom bin"),
                                  ("atari_5200", "a52 car bin")], ["atari_5200"]),
    core("blastem", "BlastEm", [(MD, "md bin smd gen")], ALL),
    core("bluemsx", "blueMSX", MSX_SYSTEMS + [("coleco_vision", "col rom"), (SG, "sg sc rom")], ALL),
    core("bnes", "bnes", [(NES, "nes")]),
    core("bsnes", "bsnes", [(SNES, "sfc smc bs")], ALL),
    core("bsnes2014_accuracy", "bsnes 2014 Accuracy", [(SNES, "sfc smc")], ALL),
    core("bsnes2014_balanced", "bsnes 2014 Balanced", [(SNES, "sfc smc")], ALL),
    core("bsnes2014_performance", "bsnes 2014 Performance", [(SNES, "sfc smc")]),
    core("bsnes_cplusplus98", "bsnes C++98 (v085)", [(SNES, "sfc smc")], ALL),
    core("bsnes_hd_beta", "bsnes-hd beta", [(SNES, "sfc smc")], ALL),
    core("bsnes_mercury_accuracy", "bsnes-mercury Accuracy", [(SNES, "sfc smc")], ALL),
    core("bsnes_mercury_balanced", "bsnes-mercury Balanced", [(SNES, "sfc smc")]),
    core("bsnes_mercury_performance", "bsnes-mercury Performance", [(SNES, "sfc smc")]),
    core("cannonball", "Cannonball", [(ARC, "game 88")]),
    core("cap32", "Caprice32", [("amstrad_cpc", "dsk sna tap cdt voc cpr m3u")], ALL),
    core("citra", "Citra", [("nintendo_3ds", "3ds 3dsx elf axf cci cxi app")]),
    core("citra_canary", "Citra Canary", [("nintendo_3ds", "3ds 3dsx elf axf cci cxi app")]),
    core("crocods", "CrocoDS", [("amstrad_cpc", "dsk sna kcr")], ALL),
    core("desmume", "DeSmuME", [("nintendo_ds", "nds bin")], ALL),
    core("desmume2015", "DeSmuME 2015", [("nintendo_ds", "nds bin")], ALL),
    core("dolphin", "Dolphin", [("nintendo_gamecube", "gcm iso gcz ciso rvz dol elf tgc m3u"),
                                ("nintendo_wii", "iso wbfs gcz ciso rvz wad dol elf m3u")]),
    core("dosbox_core", "DOSBox-core", [("pc_dos", "exe com bat conf cue iso")], ALL),
    core("dosbox_pure", "DOSBox Pure", [("pc_dos", "zip dosz exe com bat iso cue ins img ima vhd m3u m3u8")], ALL),
    core("dosbox_svn", "DOSBox-SVN", [("pc_dos", "exe com bat conf cue iso")], ALL),
    core("doublecherrygb", "DoubleCherryGB", [(GB, "gb dmg"), (GBC, "gbc cgb")]),
    core("duckstation", "DuckStation", [(PSX, PSX_DISCS + " ecm mds exe")], ALL),
    core("boom3", "Boom 3", [("pc_windows", "pk4")]),
    core("easyrpg", "EasyRPG Player", [("pc_windows", "ldb easyrpg")]),
    core("ecwolf", "ECWolf", [("pc_dos", "wl6 n3d sod sdm wl1 pk3")]),
    core("fbalpha", "FB Alpha", [(ARC, "zip")], ALL),
    core("fbalpha2012", "FB Alpha 2012", [(ARC, "zip")], ALL),
    core("fbalpha2012_cps1", "FB Alpha 2012 CPS-1", [(ARC, "zip")], ALL),
    core("fbalpha2012_cps2", "FB Alpha 2012 CPS-2", [(ARC, "zip")], ALL),
    core("fbalpha2012_cps3", "FB Alpha 2012 CPS-3", [(ARC, "zip")], ALL),
    core("fbalpha2012_neogeo", "FB Alpha 2012 Neo Geo", [(ARC, "zip"), ("snk_neogeo_aes", "zip")], [ARC]),
    # FinalBurn Neo plays its console sets from the same zip archives as its arcade sets.
    core("fbneo", "FinalBurn Neo", [(ARC, "zip 7z"), ("snk_neogeo_aes", "zip 7z"), ("coleco_vision", "zip 7z"),
                                    (GG, "zip 7z"), (MD, "zip 7z"), ("microsoft_msx", "zip 7z"),
                                    (PCE, "zip 7z"), (SG, "zip 7z"), (SGX, "zip 7z"), (SMS, "zip 7z"),
                                    ("sinclair_zxspectrum", "zip 7z"), (NES, "zip 7z"), (FDS, "zip 7z"),
                                    (NGP, "zip 7z"), (NGPC, "zip 7z"), ("fairchild_channelf", "zip 7z")], [ARC]),
    core("emux_gb", "Emux GB", [(GB, "gb")]),
    core("emux_nes", "Emux NES", [(NES, "nes")]),
    core("emux_sms", "Emux SMS", [(SMS, "sms")]),
    core("fceumm", "FCEUmm", [(NES, "nes unf unif"), (FDS, "fds")], ALL),
    core("flycast", "Flycast", [("sega_dreamcast", "chd cdi gdi cue m3u"), (ARC, "zip 7z lst dat")],
         ["sega_dreamcast"]),
    core("fmsx", "fMSX", MSX_SYSTEMS, ALL),
    core("freechaf", "FreeChaF", [("fairchild_channelf", "bin chf")], ALL),
    core("freeintv", "FreeIntv", [("mattel_intellivision", "int bin rom")], ALL),
    core("frodo", "Frodo", [("commodore_64", "d64 t64 x64 p00 lnx")], ALL),
    core("fuse", "Fuse", [("sinclair_zxspectrum", "tzx tap z80 rzx scl trd"), ("sinclair_zxspectrum3", "dsk")],
         ["sinclair_zxspectrum"]),
    core("gambatte", "Gambatte", [(GB, "gb dmg"), (GBC, "gbc cgb")], ALL),
    core("gearboy", "Gearboy", [(GB, "gb dmg sgb"), (GBC, "gbc cgb")], ALL),
    core("gearcoleco", "Gearcoleco", [("coleco_vision", "col cv bin rom")], ALL),
    core("geargrafx", "Geargrafx", [(PCE, "pce"), (PCECD, "cue chd"), (SGX, "sgx")], [PCE, PCECD]),
    core("gearsystem", "Gearsystem", [(SMS, "sms bin rom"), (GG, "gg"), (SG, "sg")], ALL),
    core("genesis_plus_gx", "Genesis Plus GX", GENPLUS, ALL),
    core("genesis_plus_gx_wide", "Genesis Plus GX Wide", GENPLUS, ALL),
    core("geolith", "Geolith", [("snk_neogeo_aes", "neo"), (ARC, "neo")], [ARC]),
    core("gpsp", "gpSP", [(GBA, "gba bin")], ALL),
    core("gw", "Game & Watch", [("nintendo_gameandwatch", "mgw")], ALL),
    core("handy", "Handy", [("atari_lynx", "lnx o")], ALL),
    core("hatari", "Hatari", [("atari_st", "st msa stx dim ipf m3u"), ("atari_falcon030", "st msa stx dim ipf m3u")],
         ["atari_st"]),
    core("hatarib", "Hatari B", [("atari_st", "st msa stx dim ipf m3u")]),
    core("hbmame", "HBMAME", [(ARC, "zip 7z chd")]),
    core("higan_sfc", "higan Accuracy", [(SNES, "sfc smc")], ALL),
    core("higan_sfc_balanced", "higan Balanced", [(SNES, "sfc smc")]),
    core("kronos", "Kronos", [(SAT, SATURN_DISCS), (ARC, "zip")], [SAT]),
    core("mame", "MAME", [(ARC, "zip 7z chd")], ALL),
    core("mame2000", "MAME 2000", [(ARC, "zip")]),
    core("mame2003", "MAME 2003", [(ARC, "zip")], ALL),
    core("mame2003_midway", "MAME 2003 Midway", [(ARC, "zip")], ALL),
    core("mame2003_plus", "MAME 2003-Plus", [(ARC, "zip")], ALL),
    core("mame2010", "MAME 2010", [(ARC, "zip")], ALL),
    core("mame2014", "MAME 2014", [(ARC, "zip chd")], ALL),
    core("mame2015", "MAME 2015", [(ARC, "zip chd")], ALL),
    core("mame2016", "MAME 2016", [(ARC, "zip chd")], ALL),
    core("mednafen_gba", "Beetle GBA", [(GBA, "gba")], ALL),
    core("mednafen_lynx", "Beetle Lynx", [("atari_lynx", "lnx o")], ALL),
    core("mednafen_ngp", "Beetle NeoPop", [(NGP, "ngp"), (NGPC, "ngc ngpc npc")], ALL),
    core("mednafen_pce", "Beetle PCE", [(PCE, "pce"), (PCECD, "cue ccd chd toc m3u"), (SGX, "sgx")], ALL),
    core("mednafen_pce_fast", "Beetle PCE Fast", [(PCE, "pce"), (PCECD, "cue ccd chd toc m3u")], ALL),
    core("mednafen_pcfx", "Beetle PC-FX", [("nec_pcfx", "cue ccd toc chd")], ALL),
    core("mednafen_psx", "Beetle PSX", [(PSX, "cue toc ccd m3u pbp chd exe")], ALL),
    core("mednafen_psx_hw", "Beetle PSX HW", [(PSX, "cue toc ccd m3u pbp chd exe")], ALL),
    core("mednafen_saturn", "Beetle Saturn", [(SAT, "cue toc ccd chd m3u")], ALL),
    core("mednafen_snes", "Beetle bsnes", [(SNES, "sfc smc")]),
    core("mednafen_supafaust", "Beetle Supafaust", [(SNES, "sfc smc")], ALL),
    core("mednafen_supergrafx", "Beetle SuperGrafx", [(SGX, "sgx"), (PCE, "pce"), (PCECD, "cue ccd chd")], ALL),
    core("mednafen_vb", "Beetle VB", [("nintendo_virtualboy", "vb vboy bin")], ALL),
    core("mednafen_wswan", "Beetle WonderSwan", [("bandai_wonderswan", "ws pc2"), ("bandai_wonderswan_color", "wsc")],
         ALL),
    core("melonds", "melonDS", [("nintendo_ds", "nds")], ALL),
    core("melondsds", "melonDS DS", [("nintendo_ds", "nds"), ("nintendo_dsi", "nds dsi")], ALL),
    core("mesen", "Mesen", [(NES, "nes unf unif"), (FDS, "fds")], ALL),
    core("mesen-s", "Mesen-S", [(SNES, "sfc smc bs"), (GB, "gb"), (GBC, "gbc")], ALL),
    core("meteor", "Meteor", [(GBA, "gba")], ALL),
    core("mgba", "mGBA", [(GBA, "gba"), (GB, "gb"), (GBC, "gbc")], ALL),
    core("mupen64plus_next", "Mupen64Plus-Next", [("nintendo_64", "n64 v64 z64 bin u1 ndd")], ALL),
    core("nekop2", "Neko Project II", [("nec_pc98", PC98_DISKS)], ALL),
    core("neocd", "NeoCD", [("snk_neogeo_cd", "cue chd")], ALL),
    core("nestopia", "Nestopia", [(NES, "nes unf unif"), (FDS, "fds")], ALL),
    core("np2kai", "Neko Project II Kai", [("nec_pc98", PC98_DISKS + " cmd hdn m3u")], ALL),
    core("numero", "Numero", [("ti_83", "8xp 8xk 8xg")], ALL),
    core("nxengine", "NXEngine", [("pc_windows", "exe")]),
    core("o2em", "O2EM", [("magnavox_odyssey_2", "bin")], ALL),
    core("opera", "Opera", [("3do", "iso bin chd cue")], ALL),
    core("parallel_n64", "ParaLLEl N64", [("nintendo_64", "n64 v64 z64 bin u1 ndd")], ALL),
    core("pcsx2", "LRPS2", [("sony_playstation2", "iso chd cso ciso elf bin mdf nrg img m3u gz")]),
    core("pcsx_rearmed", "PCSX ReARMed", [(PSX, "bin cue img mdf pbp toc cbn m3u ccd chd")], ALL),
    core("picodrive", "PicoDrive", [(MD, "md smd gen bin 68k"), ("sega_32x", "32x"), (SCD, "cue iso chd m3u"),
                                    (SMS, "sms")], ALL),
    core("play", "Play!", [("sony_playstation2", "iso chd cso bin cue elf")]),
    core("pokemini", "PokeMini", [("pokemon_mini", "min")], ALL),
    core("potator", "Potator", [("watara_supervision", "sv bin")], ALL),
    core("ppsspp", "PPSSPP", [("sony_psp", "elf iso cso prx pbp chd")], ALL),
    core("prboom", "PrBoom", [("pc_dos", "wad iwad pwad lmp")]),
    core("prosystem", "ProSystem", [("atari_7800", "a78 bin")], ALL),
    core("puae", "PUAE", [("commodore_amiga", "adf adz dms fdi ipf hdf hdz lha slave info uae m3u"),
                          ("commodore_amiga_cd32", "cue ccd nrg mds iso chd")], ["commodore_amiga"]),
    core("puae2021", "PUAE 2021", [("commodore_amiga", "adf adz dms fdi ipf hdf hdz lha slave info uae m3u"),
                                   ("commodore_amiga_cd32", "cue ccd nrg mds iso chd")], ["commodore_amiga"]),
    core("px68k", "PX68k", [("sharp_x68000", "dim img d88 88d hdm dup 2hd xdf hdf cmd m3u")], ALL),
    core("quasi88", "QUASI88", [("nec_pc88", "d88 u88 m3u")], ALL),
    core("quicknes", "QuickNES", [(NES, "nes")], ALL),
    core("race", "RACE", [(NGP, "ngp"), (NGPC, "ngc ngpc npc")], ALL),
    core("sameboy", "SameBoy", [(GB, "gb dmg"), (GBC, "gbc")], ALL),
    core("sameduck", "SameDuck", [("megaduck", "bin")], ALL),
    core("scummvm", "ScummVM", [("pc_dos", "scummvm")]),
    core("smsplus", "SMS Plus GX", [(SMS, "sms bin"), (GG, "gg")], ALL),
    core("snes9x", "Snes9x", [(SNES, SNES_ROMS + " bs st")], ALL),
    core("snes9x2002", "Snes9x 2002", [(SNES, SNES_ROMS)], ALL),
    core("snes9x2005", "Snes9x 2005", [(SNES, SNES_ROMS)], ALL),
    core("snes9x2005_plus", "Snes9x 2005 Plus", [(SNES, SNES_ROMS)], ALL),
    core("snes9x2010", "Snes9x 2010", [(SNES, SNES_ROMS)], ALL),
    core("stella", "Stella", [("atari_2600", "a26 bin")], ALL),
    core("stella2014", "Stella 2014", [("atari_2600", "a26 bin")], ALL),
    core("swanstation", "SwanStation", [(PSX, PSX_DISCS + " ecm mds exe")], ALL),
    core("tgbdual", "TGB Dual", [(GB, "gb dmg sgb"), (GBC, "gbc cgb")], ALL),
    core("theodore", "Theodore", [("thomson_mo5", "fd sap k7 m5 rom"), ("thomson_to7", "fd sap k7 m7 rom")],
         ["thomson_to7"]),
    core("tic80", "TIC-80", [("tic_80", "tic")], ALL),
    core("tyrquake", "TyrQuake", [("pc_dos", "pak")]),
    core("uzem", "Uzem", [("uzebox", "uze")], ALL),
    core("vba_next", "VBA Next", [(GBA, "gba")], ALL),
    core("vbam", "VBA-M", [(GBA, "gba"), (GB, "gb dmg sgb"), (GBC, "gbc cgb")], ALL),
    core("vecx", "vecx", [("vectrex", "vec bin")], ALL),
    core("vitaquake2", "vitaQuake 2", [("pc_windows", "pak")]),
    core("vitaquake3", "vitaQuake 3", [("pc_windows", "pk3")]),
    core("vice_x64", "VICE x64", [("commodore_64", C64_FILES)], ALL),
    core("vice_x64sc", "VICE x64sc", [("commodore_64", C64_FILES)], ALL),
    core("vice_xcbm2", "VICE xcbm2", [("commodore_cbm2", "d80 d82 prg")]),
    core("vice_xcbm5x0", "VICE xcbm5x0", [("commodore_cbm5x0", "d64 prg crt")]),
    core("vice_xpet", "VICE xpet", [("commodore_pet", "d64 d80 d82 prg tap t64")]),
    core("vice_xplus4", "VICE xplus4", [("commodore_plus4", "d64 prg tap t64 crt")]),
    core("vice_xscpu64", "VICE xscpu64", [("commodore_64", "d64 d81 prg t64 crt")]),
    core("vice_xvic", "VICE xvic", [("commodore_vci20", "d64 prg tap t64 crt m3u")], ALL),
    core("virtualjaguar", "Virtual Jaguar", [("atari_jaguar", "j64 jag rom abs cof bin prg")], ALL),
    core("wasm4", "WASM-4", [("wasm4", "wasm")], ALL),
    core("x1", "X Millennium", [("sharp_x1", "dx1 2d 2hd tfd d88 88d hdm xdf dup cmd")], ALL),
    core("yabasanshiro", "YabaSanshiro", [(SAT, SATURN_DISCS)], ALL),
    core("yabause", "Yabause", [(SAT, SATURN_DISCS)], ALL),
]
