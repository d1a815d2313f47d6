#pragma once
// Extra track and data files of disc images: the ".bin" tracks of a cue sheet, the files of a
// playlist or a gdi sheet. They belong to the sheet beside them and are not games of their own.
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qn::scanner {

// Whether the file name has the extension of a cue sheet or playlist.
bool isSheetName(const std::string& name);

// The sheets of one folder, for the sidecar test. What they refer to is read from disk on
// first need and kept; with an empty folder path the sheets are never read.
struct SiblingFiles {
    std::string folder;
    std::vector<std::string> sheets;  // names of the folder's visible sheet files

    std::optional<std::set<std::string>> sheetStems;  // lower-cased stems of the sheets
    std::optional<std::set<std::string>> referenced;  // lower-cased file names the sheets name
};
// The sheets among the names.
SiblingFiles siblingSheets(const std::string& folder, const std::vector<std::string>& names);

// Whether the file is an extra track or data file: a file with a track extension (never
// "EBOOT.BIN") that carries a "(Track N)" tag, or that a sheet of the folder shares its stem
// with or names. Another sheet in the folder alone does not make it one, so a folder of
// ".bin" cartridge images beside an unrelated cue sheet keeps its games.
bool isSidecarFile(const std::string& name, SiblingFiles& siblings);
// What the name alone decides: true for a tagged track, false for a file that can be no
// sidecar; no value when the sheets beside it decide.
std::optional<bool> sidecarByName(const std::string& name);
// The test with the names of the folder's visible files alone: sheet contents are not read.
bool isSidecarFile(const std::string& name, const std::vector<std::string>& siblings);

// The file names a sheet refers to, lower-cased, without folders: the FILE lines of a cue
// sheet, the entries of a playlist, the track lines of a gdi sheet.
std::set<std::string> sheetReferences(const std::string& extension, const std::string& content);

}  // namespace qn::scanner
