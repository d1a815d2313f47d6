#include "library/model/rebuild_swap.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "library/model/library_errors.h"
#include "library/model/page_scan.h"
#include "platform/files.h"

namespace qn {
namespace {

// The new file's name while it is made.
constexpr const char* kRebuilding = ".rebuilding";
// The damaged file's copy (and its log) while it is made.
constexpr const char* kKeeping = ".keeping";
// The marker that the new file is whole and the copy made, naming the copy.
constexpr const char* kSwapping = ".rebuilt";
// The marker's name while earlier builds wrote it; what a kill left of one goes with the rest.
constexpr const char* kUnflushed = "-new";

// A copy of the file, flushed to disk, under a name that must be free; why it failed, or "".
std::string keepCopy(const std::string& from, const std::string& to) {
    const platform::File file = platform::createExclusiveForWriting(to, std::nullopt);
    const platform::CopyResult copied =
        file.isOpen() ? platform::copyFileDurably(from, file) : platform::CopyResult::Failed;
    if (copied == platform::CopyResult::Copied) return {};
    const std::string why =
        copied == platform::CopyResult::DiskFull ? libraryError(SQLITE_FULL, "").plain : platform::lastFileError();
    log("Library rebuild: " + from + " could not be kept as " + to + ": " + why);
    platform::removeFile(to);
    return why;
}

// What the name of the library's kept damaged file starts with: "<name>.damaged-".
std::string damagedNameStart(const std::string& library) {
    std::string stem = fileName(library);
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".db") == 0) stem.resize(stem.size() - 3);
    return stem + ".damaged-";
}

// Whether the file name is one damagedFileName gives the library's kept file:
// "<name>.damaged-YYYYMMDD-HHMMSS.db", perhaps with "-<n>" before ".db".
bool isDamagedFileName(const std::string& library, std::string_view name) {
    const std::string start = damagedNameStart(library);
    if (name.substr(0, start.size()) != start || name.size() < start.size() + 18) return false;
    const std::string_view rest = name.substr(start.size());
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(rest.substr(0, 8)) || rest[8] != '-' || !digits(rest.substr(9, 6))) return false;
    const std::string_view tail = rest.substr(15);
    if (tail == ".db") return true;
    return tail.size() > 4 && tail[0] == '-' && tail.substr(tail.size() - 3) == ".db" &&
           digits(tail.substr(1, tail.size() - 4));
}

// Whether the two files hold the same bytes; false when either cannot be read.
bool sameBytes(const std::string& a, const std::string& b) {
    const platform::File first = platform::openForReading(a);
    const platform::File second = platform::openForReading(b);
    if (!first.isOpen() || !second.isOpen() || platform::openFileSize(first) != platform::openFileSize(second)) {
        return false;
    }
    std::vector<char> left(size_t{1} << 20);
    std::vector<char> right(left.size());
    for (;;) {
        const int64_t read = platform::readSome(first, left.data(), left.size());
        if (read <= 0) return read == 0;
        for (int64_t got = 0; got < read;) {
            const int64_t more = platform::readSome(second, right.data() + got, static_cast<size_t>(read - got));
            if (more <= 0) return false;
            got += more;
        }
        if (std::memcmp(left.data(), right.data(), static_cast<size_t>(read)) != 0) return false;
    }
}

// A file the rebuild made, as the marker notes it: which file it is (a rename keeps that) and its
// length. A file put at its name since (a folder restored from a backup, a sync tool, a hand) is
// another file.
struct MadeFile {
    platform::FileIdentity identity;
    uint64_t size = 0;

    bool operator==(const MadeFile& other) const {
        return identity.device == other.identity.device && identity.inode == other.identity.inode && size == other.size;
    }
};

// The plain file at the path (never through a link), as a made file.
std::optional<MadeFile> madeFileAt(const std::string& path) {
    const std::optional<platform::PathFacts> facts = platform::pathFacts(path, false);
    const std::optional<platform::FileIdentity> identity =
        facts && facts->isRegular ? platform::fileIdentity(path) : std::nullopt;
    if (!identity) return std::nullopt;
    return MadeFile{*identity, facts->size};
}

// What the marker says: the name of the damaged file's copy, and the files the rebuild made for
// the swap (the copy's log, or its rollback journal, only when the damaged file had one).
struct SwapNote {
    std::string keptName;
    MadeFile copy;
    std::optional<MadeFile> copyLog;
    MadeFile rebuilt;
    std::optional<MadeFile> copyJournal;
};

// The damaged file's companions its copy keeps: its write-ahead log, and the rollback journal
// another program's change cut short may have left (whose pages are the file's as it was before).
constexpr const char* kLogPart = "-wal";
constexpr const char* kJournalPart = "-journal";

std::string madeFileText(const std::optional<MadeFile>& file) {
    if (!file) return "-";
    return std::to_string(file->identity.device) + " " + std::to_string(file->identity.inode) + " " +
           std::to_string(file->size);
}

std::string noteText(const SwapNote& note) {
    // A journal only where there is one: the note is then as every earlier build wrote it.
    return note.keptName + "\ncopy " + madeFileText(note.copy) + "\ncopy-log " + madeFileText(note.copyLog) +
           "\nrebuilt " + madeFileText(note.rebuilt) + "\n" +
           (note.copyJournal ? "copy-journal " + madeFileText(note.copyJournal) + "\n" : "");
}

// The note in the marker's text; none when it is not one this rebuild of the library wrote: a
// kept copy's name of its own form (never the library, its companions or another file) and every
// file it made.
std::optional<SwapNote> readNote(const std::string& library, const std::string& text) {
    std::istringstream lines(text);
    SwapNote note;
    if (!std::getline(lines, note.keptName) || !isDamagedFileName(library, note.keptName)) return std::nullopt;
    const auto file = [&](const char* label, bool optional) -> std::optional<std::optional<MadeFile>> {
        std::string word;
        if (!(lines >> word) || word != label || !(lines >> word)) return std::nullopt;
        if (word == "-") return optional ? std::optional<std::optional<MadeFile>>(std::optional<MadeFile>())
                                         : std::nullopt;
        MadeFile made;
        try {
            made.identity.device = std::stoull(word);
            if (!(lines >> made.identity.inode >> made.size)) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return std::optional<MadeFile>(made);
    };
    const auto copy = file("copy", false);
    const auto copyLog = file("copy-log", true);
    const auto rebuilt = file("rebuilt", false);
    if (!copy || !copyLog || !rebuilt) return std::nullopt;
    note.copy = **copy;
    note.copyLog = *copyLog;
    note.rebuilt = **rebuilt;
    if (lines >> std::ws; !lines.eof()) {
        const auto copyJournal = file("copy-journal", false);
        if (!copyJournal) return std::nullopt;
        note.copyJournal = *copyJournal;
    }
    return note;
}

// The marker of the build before these notes named the kept copy alone ("<name>.damaged-....db",
// without a line end) beside the files it made as this build makes them. Its rebuild is finished as
// that build would have finished it when every file the rest of its swap needs is there in the form
// it left them: the new file, and the damaged file's copy (still under its staging name, or already
// under its own) holding the library's bytes, with the copy of the library's log where the library
// still has one; or, the new file already the library, the copy under its own name. The files found
// are then noted as this build notes its own. Any other such marker is none.
std::optional<SwapNote> previousBuildsNote(const std::string& library, const std::string& text) {
    if (text.find('\n') != std::string::npos || !isDamagedFileName(library, text)) return std::nullopt;
    const std::string kept = joinPath(parentPath(library), text);
    const std::string staged = library + kKeeping;
    // The file of a part under one name of the two; none when both hold one, or something else is there.
    const auto onlyOne = [&](const std::string& part, std::string& at) -> std::optional<std::optional<MadeFile>> {
        const std::optional<MadeFile> stagedFile = madeFileAt(staged + part);
        const std::optional<MadeFile> keptFile = madeFileAt(kept + part);
        if ((stagedFile || platform::pathFacts(staged + part, false)) &&
            (keptFile || platform::pathFacts(kept + part, false))) {
            return std::nullopt;
        }
        at = stagedFile ? staged + part : kept + part;
        return stagedFile ? stagedFile : keptFile;
    };
    std::string copyAt;
    std::string logAt;
    const auto copy = onlyOne("", copyAt);
    const auto copyLog = onlyOne(kLogPart, logAt);
    if (!copy || !*copy || !copyLog) return std::nullopt;
    SwapNote note{text, **copy, *copyLog, {}, std::nullopt};
    if (const std::optional<MadeFile> rebuilt = madeFileAt(library + kRebuilding)) {
        const std::string log = library + kLogPart;
        const bool logKept = !platform::pathFacts(log, false) || platform::pathFacts(log, false)->size == 0 ||
                             (*copyLog && sameBytes(log, logAt));
        if (!sameBytes(library, copyAt) || !logKept) return std::nullopt;
        note.rebuilt = *rebuilt;
    } else if (copyAt != kept || platform::pathFacts(library + kRebuilding, false)) {
        return std::nullopt;
    }
    return note;
}

// Whether the path names the file the rebuild made (and not another put there since).
bool isMadeFile(const std::string& path, const MadeFile& made) { return madeFileAt(path) == made; }

// Removes the log (and its index) beside the library when it is the damaged file's, which its
// kept copy holds: a log left beside a file it does not belong to would be laid over that file.
// False when it is the damaged file's and could not be removed.
bool removeDamagedFilesLog(const std::string& library, const std::string& kept, std::string& why) {
    for (const char* part : {kLogPart, kJournalPart}) {
        const std::string log = library + part;
        if (!platform::pathFacts(log, false) || !sameBytes(log, kept + part)) continue;
        const bool isLog = std::string_view(part) == kLogPart;
        for (const std::string& companion : {log, isLog ? library + "-shm" : log}) {
            if (platform::removeFile(companion) || !platform::pathFacts(companion, false)) continue;
            why = "the damaged library file's log could not be removed (" + platform::lastFileError() + ")";
            return false;
        }
    }
    return true;
}

// A marker that is no note of this rebuild's: what it names is left alone, and so is the library;
// only the files of a rebuild that did not get as far as its marker go.
void giveUpMarker(const std::string& library, const std::string& what) {
    const std::string marker = library + kSwapping;
    log("Library rebuild: " + marker + " " + what + "; the rebuild it would note is given up");
    removeRebuildLeftovers(library);
    platform::removeFile(marker);
    platform::flushFolder(parentPath(library));
}

}  // namespace

std::string damagedFileName(const std::string& library, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = joinPath(parentPath(library), damagedNameStart(library) + stamp);
    std::string name = base + ".db";
    for (int n = 2; platform::pathFacts(name, false) || platform::pathFacts(name + kLogPart, false) ||
                    platform::pathFacts(name + kJournalPart, false);
         ++n) {
        name = base + "-" + std::to_string(n) + ".db";
    }
    return name;
}

std::string fileBehind(const std::string& path) {
    const std::optional<platform::PathFacts> facts = platform::pathFacts(path, false);
    if (!facts || !facts->isSymlink) return path;
    return platform::resolvedPath(path).value_or(path);
}

std::string rebuildingFile(const std::string& library) { return library + kRebuilding; }

bool swapMarked(const std::string& library) { return platform::pathFacts(library + kSwapping, false).has_value(); }

void removeRebuildLeftovers(const std::string& file) {
    removeDatabaseFiles(file + kRebuilding);
    removeDatabaseFiles(file + kKeeping);
    platform::removeFile(file + kSwapping + kUnflushed);
    platform::removeFile(file + kSwapping + ".tmp");
    removeDatabaseFiles(pageScanScratch(file));
}

std::string stageDamagedCopy(const std::string& library) {
    const std::string staged = library + kKeeping;
    std::string why = keepCopy(library, staged);
    for (const char* part : {kLogPart, kJournalPart}) {
        const std::optional<platform::PathFacts> companion = platform::pathFacts(library + part, false);
        if (why.empty() && companion && companion->size > 0) why = keepCopy(library + part, staged + part);
    }
    if (!why.empty()) removeDatabaseFiles(staged);
    platform::flushFolder(parentPath(library));
    return why;
}

bool writeSwapMarker(const std::string& library, const std::string& damagedCopy, std::string& why) {
    const std::string marker = library + kSwapping;
    const std::optional<MadeFile> copy = madeFileAt(library + kKeeping);
    const std::optional<MadeFile> rebuilt = madeFileAt(library + kRebuilding);
    if (!copy || !rebuilt) {
        why = "the files it made are no longer there";
        return false;
    }
    // Written in place of whatever stands at the marker's name, never through a link there.
    if (const auto there = platform::pathFacts(marker, false); there && there->isSymlink) platform::removeFile(marker);
    const SwapNote note{fileName(damagedCopy), *copy, madeFileAt(library + kKeeping + kLogPart), *rebuilt,
                        madeFileAt(library + kKeeping + kJournalPart)};
    return writeFileAtomic(marker, noteText(note), why);
}

SwapOutcome finishSwap(const std::string& library, std::string& why) {
    const std::string folder = parentPath(library);
    const std::string marker = library + kSwapping;
    std::string text;
    const bool read = readFile(marker, text, 4096);
    std::optional<SwapNote> note = read ? readNote(library, text) : std::nullopt;
    if (!note && read) {
        // Noted from here on as this build notes its own, so that a kill before the end leaves a
        // marker of the files this finish found.
        note = previousBuildsNote(library, text);
        if (note && !writeFileAtomic(marker, noteText(*note), why)) {
            why = "the earlier build's note could not be written anew (" + why + ")";
            return SwapOutcome::StepFailed;
        }
    }
    if (!note) {
        giveUpMarker(library, "is no note of a rebuild of this library");
        return SwapOutcome::GivenUp;
    }
    const std::string kept = joinPath(folder, note->keptName);
    const std::string staged = library + kKeeping;
    // A copy left under its staging name would be swept as half-made by the next start. It goes
    // only to a name nothing holds.
    for (const auto& [part, made] :
         {std::pair(std::string(kLogPart), note->copyLog), std::pair(std::string(kJournalPart), note->copyJournal),
          std::pair(std::string(), std::optional(note->copy))}) {
        if (!made) continue;
        if (isMadeFile(kept + part, *made)) continue;  // moved before a kill
        if (!isMadeFile(staged + part, *made)) {
            giveUpMarker(library, "names files that are not the ones the rebuild made");
            return SwapOutcome::GivenUp;
        }
        switch (platform::moveWithoutReplacing(staged + part, kept + part)) {
            case platform::MoveResult::Moved:
                continue;
            case platform::MoveResult::TargetExists:
                why = "the damaged library file's copy could not take its name (" + kept + part + " is in the way)";
                return SwapOutcome::StepFailed;
            case platform::MoveResult::Failed:
                why = "the damaged library file's copy could not take its name (" + platform::lastFileError() + ")";
                return SwapOutcome::StepFailed;
        }
    }
    platform::flushFolder(folder);
    const std::string fresh = library + kRebuilding;
    if (platform::pathFacts(fresh, false)) {
        if (!isMadeFile(fresh, note->rebuilt)) {
            giveUpMarker(library, "names files that are not the ones the rebuild made");
            return SwapOutcome::GivenUp;
        }
        // A library put in the damaged one's place since (a backup brought back after a kill) is
        // the user's: it stays, without the damaged file's log, and the rebuilt file goes.
        if (!sameBytes(library, kept)) {
            if (!removeDamagedFilesLog(library, kept, why)) return SwapOutcome::StepFailed;
            removeDatabaseFiles(fresh);
            platform::removeFile(marker);
            platform::flushFolder(folder);
            why = "the library file is no longer the damaged one; the rebuilt file was removed";
            return SwapOutcome::LibraryReplaced;
        }
        // The damaged file's log, or journal, must not meet the new file: SQLite would lay its pages
        // over it. It is kept beside the copy, which exists by now.
        for (const char* companion : {kLogPart, "-shm", kJournalPart}) {
            if (platform::removeFile(library + companion) || !platform::pathFacts(library + companion, false)) continue;
            why = "the damaged library file's log could not be removed (" + platform::lastFileError() + ")";
            return SwapOutcome::StepFailed;
        }
        if (!platform::renameReplacing(fresh, library)) {
            why = "the new library file could not take its name (" + platform::lastFileError() + ")";
            return SwapOutcome::StepFailed;
        }
        platform::flushFolder(folder);
    }
    platform::removeFile(marker);
    platform::flushFolder(folder);
    return SwapOutcome::Finished;
}

void settleUnfinishedRebuild(const std::string& library) {
    const std::string file = fileBehind(library);
    const std::optional<platform::PathFacts> marker = platform::pathFacts(file + kSwapping, false);
    if (marker && marker->isDirectory) {
        // No rebuild makes a folder there; an empty one is taken away so that it blocks no later
        // rebuild's marker, one with something in it is left to whoever put it there.
        if (platform::removeDirectory(file + kSwapping)) {
            log("Library rebuild: removed the empty folder " + file + kSwapping);
        }
    }
    if (!marker || marker->isDirectory) {
        removeRebuildLeftovers(file);
        return;
    }
    std::string why;
    switch (finishSwap(file, why)) {
        case SwapOutcome::Finished:
            log("Library rebuild: the rebuild of " + file + " that was cut short is finished");
            break;
        case SwapOutcome::StepFailed:
        case SwapOutcome::LibraryReplaced:
            log("Library rebuild: the rebuild of " + file + " that was cut short could not be finished: " + why);
            break;
        case SwapOutcome::GivenUp:
            break;
    }
}

}  // namespace qn
