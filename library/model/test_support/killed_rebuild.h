#pragma once
// Test support: libraries as a kill leaves them, and a rebuild killed part-way. A library whose
// last changes are only in its write-ahead log (the process was killed before the log was folded
// into the file), and a rebuild in a forked child killed with SIGKILL at one of its file calls
// (platform::setFileCallWatcherForTesting), as a power cut or the task manager would.
#include <string>

namespace qn::test {

// The title writeLibraryWithLoggedChanges gives "game-3" after the library is whole.
inline constexpr const char* kLoggedTitle = "Changed after the last fold of the log";

// Writes a whole library of `games` games (writeWholeLibrary), then, through a store whose close
// leaves the log as it is, adds five games ("late-0" to "late-4") and gives "game-3" the title
// kLoggedTitle: those changes are in the log alone. False, with the reason, when it could not.
bool writeLibraryWithLoggedChanges(const std::string& path, int games, std::string& why);

// Which file calls of the rebuild are counted to the one it is killed at.
enum class RebuildCalls { FromTheStart, FromItsMarker };

// In a forked child: opens the store on the library and rebuilds it, killed at its `at`th file
// call as `counted` counts them. The child's status as waitpid gives it: killed by SIGKILL, or
// ended with 0 (rebuilt), 2 (the library did not open) or 3 (not rebuilt).
int rebuildKilledAt(const std::string& library, int at, RebuildCalls counted = RebuildCalls::FromTheStart);

}  // namespace qn::test
