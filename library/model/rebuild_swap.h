#pragma once
// The last part of a library rebuild (library_rebuild.h): the new file takes the library's name and
// the damaged file is kept beside it, so that the library's name always leads to a whole file with
// every change committed to it. The new file is made as "<library>.rebuilding", the damaged file's
// copy (with its log) as "<library>.keeping"; once both are whole, a marker ("<library>.rebuilt")
// names the copy and the files made, and from then on the rebuild is finished even when the process
// is killed: the damaged file's log goes only after that, the new file takes the library's name
// only after that, and a start after a kill finishes what the marker notes.
#include <ctime>
#include <string>

namespace qn {

// The name the damaged file is kept under: "<name>.damaged-<local date and time>.db" beside it,
// with "-2", "-3", ... before ".db" when that name is taken.
std::string damagedFileName(const std::string& library, std::time_t now);

// The file a library path names: where the link leads when it is one (a library kept on another
// drive), so that the rebuild replaces that file and the link stays, as settings files are written.
std::string fileBehind(const std::string& path);

// Where the new library file is made.
std::string rebuildingFile(const std::string& library);

// Whether a marker stands beside the library: the rebuild is finished, now or at the next start.
bool swapMarked(const std::string& library);

// Removes what a rebuild that did not get as far as its marker left: the library is as it was.
void removeRebuildLeftovers(const std::string& library);

// The damaged file's copy, with its log when that holds pages (an empty one is not worth a file),
// under the names it has while it is made; why it could not be made, or "".
std::string stageDamagedCopy(const std::string& library);

// Notes on the disk, naming the damaged file's copy and the files made, that the new file is whole
// and the copy made: from then on the rebuild is finished, if not now then at the next start. False
// when it could not be noted, with why.
bool writeSwapMarker(const std::string& library, const std::string& damagedCopy, std::string& why);

enum class SwapOutcome {
    Finished,         // the new file is the library, the damaged one kept under the name noted
    StepFailed,       // a step failed: the marker stays for the next start
    LibraryReplaced,  // the library is another file now: it stays, the rebuilt file was removed
    GivenUp,          // the marker is no note of this rebuild's: only half-made files went
};

// Finishes the rebuild the marker notes: the damaged file's copy takes its name (its log first),
// the damaged file's log goes, and only then the new file takes the library's name, while the
// library is still the file the copy was made of. Nothing is renamed over a file that was there,
// and every file taken or removed is one the note names. Each step may be taken again, so a start
// after a kill at any of them ends the same. `why` says what went wrong for StepFailed and
// LibraryReplaced.
SwapOutcome finishSwap(const std::string& library, std::string& why);

// What a rebuild that was cut short (by a kill or a power cut) left beside the library: finished
// when it had got as far as its marker, else removed (its half-made new file, its half-made copy);
// the library itself is whole then, as the damaged file it was. A library put in the damaged
// one's place since is left as it is (the rebuilt file goes, the copy stays). Before the library
// is opened.
void settleUnfinishedRebuild(const std::string& library);

}  // namespace qn
