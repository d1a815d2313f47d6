#pragma once
// A library file found damaged while Quarn runs (Store::damage): the user is told as loudly as of
// a file that cannot be opened, in a message that names the file and must be closed, and may have
// it rebuilt (library_rebuild.h), after which a second message says how many games were saved.
// Until then nothing is written to the file.
#include <string>

#include "library/model/library_rebuild.h"
#include "library/model/store.h"

namespace qn {

// SQLite's own words as the last paragraph of a message about the library file ("\n\nSQLite: ...");
// empty when SQLite gave none. They help a search or a helper more than the user.
std::string sqliteWords(const LibraryError& error);
// The message about the damage: the plain explanation and the file first, what a rebuild does (or,
// with a `folderProblem`, why it cannot be done now), SQLite's own words last.
std::string libraryDamagedText(const LibraryDamage& damage, const std::string& folderProblem = "");
// Why the folder that holds the library file cannot take the files a rebuild makes beside it ("its
// drive is mounted read-only"); "" when it can, or for a full drive, which the rebuild itself says.
std::string libraryFolderProblem(const std::string& file);
// The message after a rebuild: how many games were saved and where the damaged file is kept, or
// why it could not be done.
std::string libraryRebuiltText(const LibraryRebuild& rebuild);

// The message at start about a library file Quarn may not write (Store::readOnly).
std::string libraryUnwritableText(const std::string& file);

// File > Rebuild Library...: shown while the library is damaged and not yet rebuilt (a message
// cancelled is not the end of it); it brings the damage message back with its "Rebuild Library".
// The item waits (disabled) while a rebuild runs. UI thread only.
bool libraryRebuildOffered();
bool libraryRebuildRunning();
void offerLibraryRebuild();

// Start-up, before the library loads: the store's damage shows the first message (from the UI
// thread), whose "Rebuild Library" rebuilds the library on a job (its progress in status lines
// while it runs long) and shows the second. A library file Quarn may not write is told at once.
void watchLibraryDamage(Store& store);

}  // namespace qn
