#include "library/model/library_rebuild.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "library/model/file_pages.h"
#include "library/model/loose_rows.h"
#include "library/model/page_scan.h"
#include "library/model/query_number.h"
#include "library/model/row_walk.h"
#include "library/model/rows.h"
#include "library/model/store.h"
#include "library/model/table_list.h"
#include "platform/files.h"

namespace qn {
namespace {

// The new file's name while it is made.
constexpr const char* kRebuilding = ".rebuilding";
// The damaged file's copy (and its log) while it is made.
constexpr const char* kKeeping = ".keeping";
// The marker that the new file is whole and the copy made, naming the copy; and its name while it
// is written.
constexpr const char* kSwapping = ".rebuilt";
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

// Writes what can be read of the damaged file into the new one, and counts the games.
class RowCopy {
public:
    RowCopy(sqlite3* from, sqlite3* into, LibraryRebuild& result, const RebuildProgress& progress)
        : from_(from), into_(into), result_(result), progress_(progress) {}
    ~RowCopy() {
        for (sqlite3_stmt* statement : insert_) sqlite3_finalize(statement);
    }

    bool prepare() {
        static constexpr const char* kInsert[] = {
            "INSERT OR IGNORE INTO emulators (id, owner, json) VALUES (?, ?, ?)",
            "INSERT OR IGNORE INTO folders (id, owner, json) VALUES (?, ?, ?)",
            "INSERT OR IGNORE INTO games (id, owner, json) VALUES (?, ?, ?)",
            // The new file's own schema value gives way to the kept one.
            "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)",
        };
        for (int t = kRowEmulators; t <= kRowMeta; ++t) {
            if (sqlite3_prepare_v2(into_, kInsert[t], -1, &insert_[t], nullptr) != SQLITE_OK) {
                failed(libraryError(into_));
                return false;
            }
        }
        return true;
    }

    // Copies what can be read of one table through the table itself; false when the new file
    // would not take it, or the damaged one could not be read for another reason than its damage.
    // A table the damaged schema no longer lists is left to the pages.
    bool table(RowTable table, const char* name, const char* columns) {
        const RowWalk walk = walkRows(from_, name, columns, [&](sqlite3_stmt* row) { return copy(table, row, 1); });
        if (walk.stopped) return false;
        if (walk.code != 0 && !walk.damaged && !walk.noTable) {
            failed(walk.error);
            return false;
        }
        return true;
    }

    // Copies the rows on each page of the file that the tables no longer lead to. A row read
    // through its table before is not copied twice: the ids are the tables' keys.
    bool loosePages(const std::string& file, const std::string& scratch) {
        std::unordered_set<std::string> listed;
        const PageScan scan = scanRowPages(
            file, scratch,
            [&](sqlite3_stmt* row) {
                const RowTable table = tableOfLooseRow(row);
                // A meta row's key and value are the row's first two values; a record row's are three.
                return table == kRowNone || copy(table, row, 1);
            },
            [&](std::string_view key) { listed.emplace(key); });
        result_.missingPages = scan.missingPages;
        // The indexes of ids list the games whose rows are lost too: every id listed that is no
        // other record's, with the games read.
        for (const std::string& id : gameIds_) listed.insert(id);
        for (const std::string& id : otherIds_) listed.erase(id);
        result_.gamesListed = std::max(result_.gamesListed, listed.size());
        if (scan.stopped) return false;
        if (scan.diskFull) {
            // Said as what it is: the damaged file was not the trouble.
            failed(libraryError(SQLITE_FULL, ""));
            return false;
        }
        if (!scan.error.empty()) {
            failed({"the library file could not be read page by page: " + scan.error, ""});
            return false;
        }
        return true;
    }

    // How many games the index of game ids lists, when it can be read to its end.
    void countListedGames() {
        const int64_t listed = queryNumber(from_, "SELECT count(*) FROM games");
        result_.gamesListed = std::max(result_.gamesListed, static_cast<size_t>(std::max<int64_t>(0, listed)));
    }

    // The games saved: the rows of the new file that load as games, counted as it holds them.
    bool countSavedGames() {
        size_t saved = 0;
        const RowWalk walk = walkRows(into_, "games", "id, json", [&](sqlite3_stmt* row) {
            saved += loadsAs(kRowGames, reinterpret_cast<const char*>(sqlite3_column_text(row, 1)), row, 2);
            return true;
        });
        result_.gamesSaved = saved;
        if (walk.code == 0) return true;
        failed(walk.error);
        return false;
    }

    const LibraryError& error() const { return error_; }
    size_t entriesLeftOut() const { return unloadable_.size(); }

private:
    // Binds the row's values from column `first` on; false when the new file takes no more rows.
    // The row read first of an id keeps it. A record row the store would skip as unreadable (its
    // text is no record, or a record of another id than the row's: an id garbled) is not carried
    // into the new file, where every start would skip it again, for good: it stays in the damaged
    // file's copy.
    bool copy(RowTable table, sqlite3_stmt* row, int first) {
        const char* id = reinterpret_cast<const char*>(sqlite3_column_text(row, first));
        const bool record = table != kRowMeta;
        if (record && (id == nullptr || !loadsAs(table, id, row, first + 2))) {
            // Each such row once, however often the pages repeat it.
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, first + 2));
            unloadable_.insert(std::to_string(table) + '\n' + (id != nullptr ? id : "") + '\n' +
                               (text != nullptr ? text : ""));
            return true;
        }
        if (table == kRowGames) {
            gameIds_.insert(id);
            result_.gamesRead = gameIds_.size();
            tellProgress();
        } else if (id != nullptr) {
            otherIds_.insert(id);
        }
        sqlite3_stmt* statement = insert_[table];
        const int count = sqlite3_bind_parameter_count(statement);
        for (int i = 1; i <= count; ++i) sqlite3_bind_value(statement, i, sqlite3_column_value(row, first + i - 1));
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        // A row the new table will not hold (one without its text) is lost with the damage;
        // a new file that takes no more rows ends the rebuild.
        if (rc == SQLITE_DONE || (rc & 0xFF) == SQLITE_CONSTRAINT) return true;
        failed(libraryError(into_));
        return false;
    }

    void failed(const LibraryError& error) {
        if (error_.plain.empty()) error_ = error;
    }

    // Now and then, for a rebuild that takes long.
    void tellProgress() {
        if (!progress_ || ++sinceTold_ < 256) return;
        sinceTold_ = 0;
        const auto now = std::chrono::steady_clock::now();
        if (now < nextTold_) return;
        nextTold_ = now + std::chrono::seconds(1);
        progress_(result_.gamesRead);
    }

    // Whether the row loads as a record of its table, as the store loads it.
    static bool loadsAs(RowTable table, const char* id, sqlite3_stmt* row, int column) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
        if (text == nullptr) return false;
        const std::string_view json(text, static_cast<size_t>(sqlite3_column_bytes(row, column)));
        try {
            if (table == kRowGames) gameOfRow(id, json);
            if (table == kRowFolders) folderOfRow(id, json);
            if (table == kRowEmulators) emulatorOfRow(id, json);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    sqlite3* from_;
    sqlite3* into_;
    LibraryRebuild& result_;
    const RebuildProgress& progress_;
    int sinceTold_ = 0;
    std::chrono::steady_clock::time_point nextTold_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    sqlite3_stmt* insert_[kRowMeta + 1] = {};
    std::unordered_set<std::string> gameIds_;
    std::unordered_set<std::string> unloadable_;  // the record rows that do not load: table, id and text
    std::unordered_set<std::string> otherIds_;  // of emulators and folders, and the kept values' keys
    LibraryError error_;
};

// Writes the readable rows of the damaged file into a new library file at `to`.
bool copyReadableRows(const std::string& from, const std::string& to, LibraryRebuild& result,
                      const RebuildProgress& progress) {
    sqlite3* source = nullptr;
    if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        result.error = libraryError(source);
        sqlite3_close_v2(source);
        return false;
    }
    sqlite3_busy_timeout(source, 2000);
    // A file cut short is read only with the schema writable (the connection writes nothing).
    sqlite3_exec(source, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
    // Through the tables only where the header leads to them: read by a page size its pages are not
    // laid out in, a table would hand on rows of whatever pages lie where it looks.
    const FilePages pages = readFilePages(from);
    const bool byTables = pages.headerWhole && (pages.pageSize == 0 || pages.pageSize == pages.declaredPageSize);
    // The new file is made as the store makes one, so its tables are the library's.
    Store fresh;
    bool copied = fresh.open(to, result.error, Store::Load::Later);
    if (copied) {
        StoreLock lock(fresh.mutex);
        RowCopy copy(source, fresh.db, result, progress);
        copied = sqlite3_exec(fresh.db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK && copy.prepare();
        // A table the list of tables gets wrong would hand on another table's rows, or none.
        const TableList list = byTables ? readTableList(source) : TableList{};
        for (const auto& [table, name, columns] : {std::tuple(kRowEmulators, "emulators", "id, owner, json"),
                                                   std::tuple(kRowFolders, "folders", "id, owner, json"),
                                                   std::tuple(kRowGames, "games", "id, owner, json"),
                                                   std::tuple(kRowMeta, "meta", "key, value")}) {
            if (copied && list.sound[table]) copied = copy.table(table, name, columns);
        }
        copied = copied && copy.loosePages(from, pageScanScratch(from)) && copy.countSavedGames();
        result.entriesLeftOut = copy.entriesLeftOut();
        if (byTables) copy.countListedGames();
        copied = copied && sqlite3_exec(fresh.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!copied) {
            result.error = copy.error().plain.empty() ? libraryError(fresh.db) : copy.error();
            sqlite3_exec(fresh.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    // Closing puts the new file's log into it, so the file is whole on its own.
    fresh.close();
    sqlite3_close_v2(source);
    if (copied && result.gamesSaved < result.gamesRead) {
        // Never a new library with less than could be read: the damaged one stays the library.
        result.error = {"only " + std::to_string(result.gamesSaved) + " of the " + std::to_string(result.gamesRead) +
                            " games that could be read from it could be saved into a new file",
                        ""};
        copied = false;
    }
    return copied;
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

// The name the damaged file is kept under: "<name>.damaged-<local date and time>.db" beside it,
// with "-2", "-3", ... before ".db" when that name is taken.
std::string damagedFileName(const std::string& library, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = joinPath(parentPath(library), damagedNameStart(library) + stamp);
    std::string name = base + ".db";
    for (int n = 2; platform::pathFacts(name, false) || platform::pathFacts(name + "-wal", false); ++n) {
        name = base + "-" + std::to_string(n) + ".db";
    }
    return name;
}

// The file a library path names: where the link leads when it is one (a library kept on another
// drive), so that the rebuild replaces that file and the link stays, as settings files are written.
std::string fileBehind(const std::string& path) {
    const std::optional<platform::PathFacts> facts = platform::pathFacts(path, false);
    if (!facts || !facts->isSymlink) return path;
    return platform::resolvedPath(path).value_or(path);
}

}  // namespace

namespace {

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

// Removes what a rebuild that did not get as far as its marker left: the library is as it was.
void removeLeftovers(const std::string& file) {
    removeDatabaseFiles(file + kRebuilding);
    removeDatabaseFiles(file + kKeeping);
    platform::removeFile(file + kSwapping + kUnflushed);
    removeDatabaseFiles(pageScanScratch(file));
}

// The damaged file's copy, with its log when that holds pages (an empty one is not worth a
// file), under the names it has while it is made; why it could not be made, or "".
std::string stageDamagedCopy(const std::string& library) {
    const std::string staged = library + kKeeping;
    std::string why = keepCopy(library, staged);
    const std::optional<platform::PathFacts> wal = platform::pathFacts(library + "-wal", false);
    if (why.empty() && wal && wal->size > 0) why = keepCopy(library + "-wal", staged + "-wal");
    if (!why.empty()) removeDatabaseFiles(staged);
    platform::flushFolder(parentPath(library));
    return why;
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
// the swap (the copy's log only when the damaged file had one).
struct SwapNote {
    std::string keptName;
    MadeFile copy;
    std::optional<MadeFile> copyLog;
    MadeFile rebuilt;
};

std::string madeFileText(const std::optional<MadeFile>& file) {
    if (!file) return "-";
    return std::to_string(file->identity.device) + " " + std::to_string(file->identity.inode) + " " +
           std::to_string(file->size);
}

std::string noteText(const SwapNote& note) {
    return note.keptName + "\ncopy " + madeFileText(note.copy) + "\ncopy-log " + madeFileText(note.copyLog) +
           "\nrebuilt " + madeFileText(note.rebuilt) + "\n";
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
    return note;
}

// Notes on the disk, naming the damaged file's copy and the files made, that the new file is whole
// and the copy made: from then on the rebuild is finished, if not now then at the next start. False
// when it could not be noted.
bool writeSwapMarker(const std::string& library, const std::string& damagedCopy) {
    const std::string marker = library + kSwapping;
    const std::string unflushed = marker + kUnflushed;
    const std::optional<MadeFile> copy = madeFileAt(library + kKeeping);
    const std::optional<MadeFile> rebuilt = madeFileAt(library + kRebuilding);
    if (!copy || !rebuilt) return false;
    const std::string text =
        noteText({fileName(damagedCopy), *copy, madeFileAt(library + kKeeping + "-wal"), *rebuilt});
    bool written = false;
    {
        const platform::File file = platform::createExclusiveForWriting(unflushed, std::nullopt);
        written = file.isOpen() && platform::writeAll(file, text.data(), text.size()) && platform::flushToDisk(file);
    }
    written = written && platform::renameReplacing(unflushed, marker);
    if (!written) platform::removeFile(unflushed);
    platform::flushFolder(parentPath(library));
    return written;
}

// Whether the path names the file the rebuild made (and not another put there since).
bool isMadeFile(const std::string& path, const MadeFile& made) { return madeFileAt(path) == made; }

// Removes the log (and its index) beside the library when it is the damaged file's, which its
// kept copy holds: a log left beside a file it does not belong to would be laid over that file.
// False when it is the damaged file's and could not be removed.
bool removeDamagedFilesLog(const std::string& library, const std::string& kept, std::string& why) {
    const std::string log = library + "-wal";
    if (!platform::pathFacts(log, false) || !sameBytes(log, kept + "-wal")) return true;
    for (const char* companion : {"-wal", "-shm"}) {
        if (platform::removeFile(library + companion) || !platform::pathFacts(library + companion, false)) continue;
        why = "the damaged library file's log could not be removed (" + platform::lastFileError() + ")";
        return false;
    }
    return true;
}

// A marker that is no note of this rebuild's: what it names is left alone, and so is the library;
// only the files of a rebuild that did not get as far as its marker go.
void giveUpMarker(const std::string& library, const std::string& what) {
    const std::string marker = library + kSwapping;
    log("Library rebuild: " + marker + " " + what + "; the rebuild it would note is given up");
    removeLeftovers(library);
    platform::removeFile(marker);
    platform::flushFolder(parentPath(library));
}

// Finishes the rebuild the marker notes: the damaged file's copy takes its name (its log first),
// the damaged file's log goes, and only then the new file takes the library's name, while the
// library is still the file the copy was made of. Nothing is renamed over a file that was there,
// and every file taken or removed is one the note names. Each step may be taken again, so a start
// after a kill at any of them ends the same. False, with why, when a step failed (the marker stays
// for the next start) or the library is another file now (the rebuild is given up); false without
// why when the marker is no note of this rebuild's.
bool finishSwap(const std::string& library, std::string& why) {
    const std::string folder = parentPath(library);
    const std::string marker = library + kSwapping;
    std::string text;
    const std::optional<SwapNote> note =
        readFile(marker, text, 4096) ? readNote(library, text) : std::optional<SwapNote>();
    if (!note) {
        giveUpMarker(library, "is no note of a rebuild of this library");
        return false;
    }
    const std::string kept = joinPath(folder, note->keptName);
    const std::string staged = library + kKeeping;
    // A copy left under its staging name would be swept as half-made by the next start. It goes
    // only to a name nothing holds.
    for (const auto& [part, made] :
         {std::pair(std::string("-wal"), note->copyLog), std::pair(std::string(), std::optional(note->copy))}) {
        if (!made) continue;
        if (isMadeFile(kept + part, *made)) continue;  // moved before a kill
        if (!isMadeFile(staged + part, *made)) {
            giveUpMarker(library, "names files that are not the ones the rebuild made");
            return false;
        }
        switch (platform::moveWithoutReplacing(staged + part, kept + part)) {
            case platform::MoveResult::Moved:
                continue;
            case platform::MoveResult::TargetExists:
                why = "the damaged library file's copy could not take its name (" + kept + part + " is in the way)";
                return false;
            case platform::MoveResult::Failed:
                why = "the damaged library file's copy could not take its name (" + platform::lastFileError() + ")";
                return false;
        }
    }
    platform::flushFolder(folder);
    const std::string fresh = library + kRebuilding;
    if (platform::pathFacts(fresh, false)) {
        if (!isMadeFile(fresh, note->rebuilt)) {
            giveUpMarker(library, "names files that are not the ones the rebuild made");
            return false;
        }
        // A library put in the damaged one's place since (a backup brought back after a kill) is
        // the user's: it stays, without the damaged file's log, and the rebuilt file goes.
        if (!sameBytes(library, kept)) {
            if (!removeDamagedFilesLog(library, kept, why)) return false;
            removeDatabaseFiles(fresh);
            platform::removeFile(marker);
            platform::flushFolder(folder);
            why = "the library file is no longer the damaged one; the rebuilt file was removed";
            return false;
        }
        // The damaged file's log must not meet the new file: SQLite would lay its pages over it. It
        // is kept beside the copy, which exists by now.
        for (const char* companion : {"-wal", "-shm"}) {
            if (platform::removeFile(library + companion) || !platform::pathFacts(library + companion, false)) continue;
            why = "the damaged library file's log could not be removed (" + platform::lastFileError() + ")";
            return false;
        }
        if (!platform::renameReplacing(fresh, library)) {
            why = "the new library file could not take its name (" + platform::lastFileError() + ")";
            return false;
        }
        platform::flushFolder(folder);
    }
    platform::removeFile(marker);
    platform::flushFolder(folder);
    return true;
}

}  // namespace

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
        removeLeftovers(file);
        return;
    }
    std::string why;
    if (finishSwap(file, why)) {
        log("Library rebuild: the rebuild of " + file + " that was cut short is finished");
    } else if (!why.empty()) {
        log("Library rebuild: the rebuild of " + file + " that was cut short could not be finished: " + why);
    }
}

LibraryRebuild rebuildLibrary(Store& store, std::time_t now, const RebuildProgress& progress) {
    StoreLock lock(store.mutex);
    LibraryRebuild result;
    const std::string opened = store.path();
    result.library = fileBehind(opened);
    const std::string& library = result.library;
    if (library.empty()) {
        result.error = {"no library file is open", ""};
        return result;
    }
    // The damaged file's connection writes nothing as it closes (Store::damage): what is on disk
    // now is what the user was told about.
    store.close();

    const std::string fresh = library + kRebuilding;
    removeLeftovers(library);
    bool done = copyReadableRows(library, fresh, result, progress);
    if (done) {
        result.damagedCopy = damagedFileName(library, now);
        if (const std::string why = stageDamagedCopy(library); !why.empty()) {
            done = false;
            result.error = {"the damaged file could not be kept beside the new one (" + why + ")", ""};
        } else if (!writeSwapMarker(library, result.damagedCopy)) {
            done = false;
            result.error = {"the rebuild could not be noted beside the library file (" + platform::lastFileError() + ")",
                            ""};
        }
    }
    if (done) {
        std::string why;
        done = finishSwap(library, why);
        if (!done) result.error = {why, ""};
    }
    if (!done && !platform::pathFacts(library + kSwapping, false)) removeLeftovers(library);

    LibraryError reopened;
    if (!store.open(opened, reopened)) {
        log("Library rebuild: " + library + " could not be opened again: " + reopened.text());
        if (done) {
            result.error = reopened;
            done = false;
        }
    }
    result.rebuilt = done;
    if (done) {
        log("Library rebuilt: " + std::to_string(result.gamesSaved) + " games saved in " + library +
            "; the damaged file is kept as " + result.damagedCopy);
    } else {
        result.damagedCopy.clear();
        log("Library not rebuilt: " + result.error.text());
    }
    return result;
}

}  // namespace qn
