#pragma once
// The devices the user approved, kept across runs in "host-paired.txt" in the data folder: one
// line per device, the id, a tab, the name, CR LF, in byte order of the ids. The ids let a device
// join and stream, so the file is readable by the user alone and replaced atomically.
#include <map>
#include <string>

namespace qn::host {

using PairedMap = std::map<std::string, std::string>;  // device id -> name

std::string pairedFilePath();
// Lines split at LF, one CR cut, the first tab parts id and name (the name keeps any further
// tabs); lines without a tab or with an empty id are skipped; a later line wins.
PairedMap parsePairedDevices(const std::string& text);
std::string formatPairedDevices(const PairedMap& devices);
// An absent or unreadable file gives an empty map.
PairedMap loadPairedDevices();
// False with why the file could not be written (the old file stays as it was).
bool savePairedDevices(const PairedMap& devices, std::string& why);
// The status line for a failed save.
std::string pairedSaveFailureText(const std::string& why);

}  // namespace qn::host
