#pragma once
// "ConfiguredEmulators.json": every configured emulator's name, program, launch template, file
// types, platform and cover shape as a JSON array, written by "Export" and read by "Import", which
// adds the emulators that are new by name and queues the others as conflicts for the user.
// Folders, links, ids and options are not part of the file. UI thread; every function that reads or
// writes the store takes its lock (waiting).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulators/tab/emulators_tab_state.h"
#include "foundation/contracts.h"

namespace qn {

constexpr const char* kConfiguredEmulatorsFileName = "ConfiguredEmulators.json";

// The file's text for the store's emulators: ordered by lower-cased name, keys in byte order,
// indented by 2, UTF-8 as is, no final line feed. count receives the number of emulators.
std::string configuredEmulatorsJson(size_t* count = nullptr);
// Writes the file and puts the result line into the tab state. True when written.
bool exportConfiguredEmulatorsTo(const std::string& path) QN_REQUIRES(uiThread);
// "Export": the save picker, then the file.
void exportConfiguredEmulators() QN_REQUIRES(uiThread);

// The elements of a file's text; an empty list and the reason in why when the text is not JSON,
// not an array, or nested more than 16 deep. Elements that are not objects, or whose name, program
// or template is neither a string nor null, are left out and counted in skipped.
std::vector<ImportedEmulator> parseConfiguredEmulators(const std::string& text, std::string& why,
                                                       size_t* skipped = nullptr);
// Adds each element whose trimmed name no configured emulator has (ignoring case) and queues the
// others as conflicts, in one batch; sets the result line, which ends with "Skipped N entries that
// are not emulators." when the file's skipped elements and the nameless ones add up to any.
// Returns the number added (0 when the batch could not be saved).
int importEmulators(const std::vector<ImportedEmulator>& elements, size_t skipped = 0) QN_REQUIRES(uiThread);
// Reads (at most 16 MiB), parses and imports the file; a failure only sets "Import failed: ..." as
// the result line.
void importConfiguredEmulatorsFrom(const std::string& path) QN_REQUIRES(uiThread);
// "Import": the open picker, then the file.
void importConfiguredEmulators() QN_REQUIRES(uiThread);

// The text trimmed, or none when absent or blank.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text);
// Writes the record over the conflict's emulator, when that is still there: name, program,
// template and file types always; cover shape and platform only when the record has them.
void applyImportedEmulator(const ImportedEmulator& record, const ImportConflict& conflict);
// The record the user's field choices (name, program, template, file types; 0 keep, 1 import) make.
ImportedEmulator mergeImportedEmulator(const ImportConflict& conflict, const std::array<int32_t, 4>& choices);
// Ends the resolution: the queue emptied, "Import complete. Conflicts resolved."
void finishImport() QN_REQUIRES(uiThread);

}  // namespace qn
