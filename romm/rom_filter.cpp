/*
 * Judges a listed ROM by its names and its several-files flag: hidden names and clutter are
 * refused first, then a ROM of several files is accepted, and only a single file is judged by its
 * extension.
 */
#include "romm/rom_filter.h"

#include "foundation/paths.h"
#include "foundation/text.h"

namespace qn::romm {

const std::set<std::string>& ignoredExtensions() {
    static const std::set<std::string> extensions = {
        "txt", "nfo", "diz",  "md",   "pdf", "rtf", "doc", "htm",      "html",    "url",  "webloc", "jpg",
        "jpeg", "png", "gif", "bmp",  "webp", "tif", "tiff", "ico",    "svg",     "mp3",  "wav",    "flac",
        "ogg", "mp4", "mkv",  "avi",  "mov", "xml", "json", "dat",     "db",      "ini",  "cfg",    "log",
        "sfv", "md5", "sha1", "crc",  "sav", "srm", "state", "ds_store", "torrent", "part", "tmp",    "bak"};
    return extensions;
}

bool isGameRom(const Rom& rom, const std::set<std::string>& emulatorExtensions) {
    const std::string lower = toLower(rom.fileName);
    if (startsWith(lower, ".") || lower == "thumbs.db" || lower == "desktop.ini") return false;
    // Looks at every folder of the path, so snes/.trash/Zelda.sfc is refused although its own name
    // is plain.
    for (const std::string& piece : split(rom.fullPath, '/', true)) {
        if (startsWith(piece, ".")) return false;
    }
    if (rom.hasMultipleFiles) return true;
    const std::string ext = fileExtension(lower);
    // Comes before the emulator's set, so these extensions are refused even when the emulator
    // supports them.
    if (ignoredExtensions().count(ext) > 0) return false;
    return emulatorExtensions.empty() || emulatorExtensions.count(ext) > 0;
}

}  // namespace qn::romm
