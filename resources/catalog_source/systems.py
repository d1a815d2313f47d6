"""Platforms the catalog knows, keyed by platform slug.

Each entry: maker, system name, the file types most emulators of that system open (used when a
profile names no list of its own), and the console id that RetroAchievements' libretro front end
expects after --system (None where it has none).
"""

from collections import namedtuple

System = namedtuple("System", "maker name extensions ra_console")

SYSTEMS = {
    "3do": System("Panasonic", "3DO", ["cue", "iso", "chd"], 43),
    "adobe_flash": System("Adobe", "Flash", ["swf"], None),
    "amstrad_cpc": System("Amstrad", "CPC", ["dsk", "sna", "cdt"], 37),
    "apple_2": System("Apple", "Apple II", ["dsk", "do", "po", "woz"], 38),
    "arcade": System("", "Arcade", ["zip"], 27),
    "arduboy": System("", "Arduboy", ["hex"], 71),
    "atari_2600": System("Atari", "2600", ["a26", "bin"], 25),
    "atari_5200": System("Atari", "5200", ["a52", "bin"], 50),
    "atari_7800": System("Atari", "7800", ["a78", "bin"], 51),
    "atari_8bit": System("Atari", "8-bit", ["atr", "xfd", "atx", "xex", "car", "cas"], None),
    "atari_falcon030": System("Atari", "Falcon", ["st", "msa", "stx", "ipf"], None),
    "atari_jaguar": System("Atari", "Jaguar", ["j64", "jag"], 17),
    "atari_lynx": System("Atari", "Lynx", ["lnx"], 13),
    "atari_st": System("Atari", "ST", ["st", "msa", "stx", "ipf"], 36),
    "bandai_wonderswan": System("Bandai", "WonderSwan", ["ws"], 53),
    "bandai_wonderswan_color": System("Bandai", "WonderSwan Color", ["wsc"], 53),
    "coleco_vision": System("Coleco", "ColecoVision", ["col"], 44),
    "commodore_64": System("Commodore", "Commodore 64", ["d64", "t64", "prg", "tap", "crt"], 30),
    "commodore_amiga": System("Commodore", "Amiga", ["adf", "adz", "dms", "ipf"], 35),
    "commodore_amiga_cd32": System("Commodore", "Amiga CD32", ["cue", "iso", "chd"], None),
    "commodore_cbm2": System("Commodore", "CBM-II", ["d80", "d82", "prg"], None),
    "commodore_cbm5x0": System("Commodore", "CBM-5x0", ["d64", "prg"], None),
    "commodore_pet": System("Commodore", "PET", ["d64", "d80", "d82", "prg", "tap"], None),
    "commodore_plus4": System("Commodore", "Plus/4", ["d64", "prg", "tap", "crt"], None),
    "commodore_vci20": System("Commodore", "VIC-20", ["d64", "prg", "tap", "crt"], 34),
    "fairchild_channelf": System("Fairchild", "Channel F", ["bin", "chf"], 57),
    "magnavox_odyssey_2": System("Magnavox", "Odyssey 2", ["bin"], 23),
    "mattel_intellivision": System("Mattel", "Intellivision", ["int", "bin"], 45),
    "megaduck": System("Welback", "Mega Duck", ["bin"], 69),
    "microsoft_msx": System("Microsoft", "MSX", ["rom", "mx1", "dsk", "cas"], 29),
    "microsoft_msx2": System("Microsoft", "MSX2", ["rom", "mx2", "dsk", "cas"], 29),
    "nec_pc88": System("NEC", "PC-8801", ["d88"], 47),
    "nec_pc98": System("NEC", "PC-9801", ["fdi", "hdi", "d98"], 48),
    "nec_pcfx": System("NEC", "PC-FX", ["cue", "ccd", "chd"], 49),
    "nec_supergrafx": System("NEC", "SuperGrafx", ["sgx"], 8),
    "nec_turbografx_16": System("NEC", "PC Engine", ["pce"], 8),
    "nec_turbografx_cd": System("NEC", "PC Engine CD", ["cue", "ccd", "chd"], 76),
    "nintendo_3ds": System("Nintendo", "3DS", ["3ds", "3dsx", "cci", "cxi", "app"], 62),
    "nintendo_64": System("Nintendo", "Nintendo 64", ["z64", "n64", "v64"], 2),
    "nintendo_ds": System("Nintendo", "DS", ["nds"], 18),
    "nintendo_dsi": System("Nintendo", "DSi", ["nds", "dsi"], 78),
    "nintendo_famicom_disk": System("Nintendo", "Famicom Disk System", ["fds"], 7),
    "nintendo_gameandwatch": System("Nintendo", "Game & Watch", ["mgw"], 60),
    "nintendo_gameboy": System("Nintendo", "Game Boy", ["gb"], 4),
    "nintendo_gameboyadvance": System("Nintendo", "Game Boy Advance", ["gba"], 5),
    "nintendo_gameboycolor": System("Nintendo", "Game Boy Color", ["gbc"], 6),
    "nintendo_gamecube": System("Nintendo", "GameCube", ["iso", "gcm", "gcz", "ciso", "rvz"], 16),
    "nintendo_nes": System("Nintendo", "NES", ["nes"], 7),
    "nintendo_super_nes": System("Nintendo", "SNES", ["sfc", "smc"], 3),
    "nintendo_switch": System("Nintendo", "Switch", ["nsp", "xci"], None),
    "nintendo_virtualboy": System("Nintendo", "Virtual Boy", ["vb", "vboy"], 28),
    "nintendo_wii": System("Nintendo", "Wii", ["iso", "wbfs", "rvz", "wad"], 19),
    "nintendo_wiiu": System("Nintendo", "Wii U", ["wud", "wux", "wua", "rpx"], 20),
    "pc_dos": System("", "DOS", ["exe", "com", "bat"], 26),
    "pc_windows": System("", "Windows", ["exe"], None),
    "pokemon_mini": System("Nintendo", "Pokémon Mini", ["min"], 24),
    "sega_32x": System("Sega", "32X", ["32x"], 10),
    "sega_cd": System("Sega", "Mega-CD", ["cue", "iso", "chd"], 9),
    "sega_dreamcast": System("Sega", "Dreamcast", ["gdi", "cdi", "chd"], 40),
    "sega_gamegear": System("Sega", "Game Gear", ["gg"], 15),
    "sega_genesis": System("Sega", "Mega Drive", ["md", "gen", "smd", "bin"], 1),
    "sega_mastersystem": System("Sega", "Master System", ["sms"], 11),
    "sega_saturn": System("Sega", "Saturn", ["cue", "iso", "chd"], 39),
    "sega_sg1000": System("Sega", "SG-1000", ["sg"], 33),
    "sharp_x1": System("Sharp", "X1", ["2d", "d88", "dx1"], 64),
    "sharp_x68000": System("Sharp", "X68000", ["dim", "xdf", "hdf"], 52),
    "sinclair_zx81": System("Sinclair", "ZX81", ["p", "t81"], 31),
    "sinclair_zxspectrum": System("Sinclair", "ZX Spectrum", ["tzx", "tap", "z80"], 59),
    "sinclair_zxspectrum3": System("Sinclair", "ZX Spectrum +3", ["dsk"], 59),
    "snk_neogeo_aes": System("SNK", "Neo Geo", ["zip"], 27),
    "snk_neogeo_cd": System("SNK", "Neo Geo CD", ["cue", "chd"], 56),
    "snk_neogeopocket": System("SNK", "Neo Geo Pocket", ["ngp"], 14),
    "snk_neogeopocket_color": System("SNK", "Neo Geo Pocket Color", ["ngc", "ngpc"], 14),
    "sony_playstation": System("Sony", "PlayStation", ["cue", "bin", "chd", "pbp"], 12),
    "sony_playstation2": System("Sony", "PlayStation 2", ["iso", "chd", "cso"], 21),
    "sony_playstation3": System("Sony", "PlayStation 3", [], None),
    "sony_playstation4": System("Sony", "PlayStation 4", [], None),
    "sony_psp": System("Sony", "PSP", ["iso", "cso", "pbp"], 41),
    "sony_vita": System("Sony", "PS Vita", [], None),
    "thomson_mo5": System("Thomson", "MO5", ["fd", "k7", "m5"], None),
    "thomson_to7": System("Thomson", "TO7", ["fd", "k7", "m7"], 66),
    "ti_83": System("Texas Instruments", "TI-83", ["8xp", "8xk", "8xg"], 79),
    "tic_80": System("", "TIC-80", ["tic"], 65),
    "uzebox": System("", "Uzebox", ["uze"], 80),
    "vectrex": System("GCE", "Vectrex", ["vec", "bin"], 46),
    "wasm4": System("", "WASM-4", ["wasm"], 72),
    "watara_supervision": System("Watara", "Supervision", ["sv", "bin"], 63),
    "xbox": System("Microsoft", "Xbox", ["iso", "xbe"], 22),
    "xbox360": System("Microsoft", "Xbox 360", ["iso", "xex"], None),
}


def label(slug):
    """Profile name of a per-system profile: "Maker - System", or the system alone when its name
    already says the maker ("Nintendo 64") or it has none ("Arcade")."""
    s = SYSTEMS[slug]
    return f"{s.maker} - {s.name}" if s.maker and not s.name.startswith(s.maker) else s.name


def short_label(slug):
    """The system as named inside a core profile: "Nintendo Game Boy", "Sega Mega Drive"."""
    s = SYSTEMS[slug]
    return s.name if not s.maker or s.name.startswith(s.maker) else f"{s.maker} {s.name}"
