#include "library/model/library_rebuild.h"

#include <sqlite3.h>

#include <mutex>
#include <optional>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "library/model/row_walk.h"
#include "library/model/store.h"
#include "platform/files.h"

namespace qn {
namespace {

// The new file's name while it is made.
constexpr const char* kRebuilding = ".rebuilding";

// SQLite's own files beside a database.
const char* const kCompanions[] = {"-wal", "-shm", "-journal"};

void removeDatabase(const std::string& path) {
    platform::removeFile(path);
    for (const char* companion : kCompanions) platform::removeFile(path + companion);
}

// A copy of the file, flushed to disk, under a name that must be free; why it failed, or "".
std::string keepCopy(const std::string& from, const std::string& to) {
    const platform::File file = platform::createExclusiveForWriting(to, std::nullopt);
    if (file.isOpen() && platform::copyFileDurably(from, file) == platform::CopyResult::Copied) return {};
    const std::string why = platform::lastFileError();
    log("Library rebuild: " + from + " could not be kept as " + to + ": " + why);
    platform::removeFile(to);
    return why;
}

class RowCopy {
public:
    RowCopy(sqlite3* from, sqlite3* into) : from_(from), into_(into) {}

    // Copies what can be read of one table; false when the new file would not take it, or the
    // damaged one could not be read for another reason than its damage.
    bool table(const char* name, const char* columns, const char* insert, size_t* copied) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(into_, insert, -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            failed(libraryError(into_));
            return false;
        }
        const int count = sqlite3_bind_parameter_count(statement);
        const RowWalk walk = walkRows(from_, name, columns, [&](sqlite3_stmt* row) {
            for (int i = 1; i <= count; ++i) sqlite3_bind_value(statement, i, sqlite3_column_value(row, i));
            const int rc = sqlite3_step(statement);
            sqlite3_reset(statement);
            if (rc == SQLITE_DONE) {
                if (copied != nullptr) ++*copied;
                return true;
            }
            // A row the new table will not hold (one without its text) is lost with the damage;
            // a new file that takes no more rows ends the rebuild.
            if ((rc & 0xFF) == SQLITE_CONSTRAINT) return true;
            failed(libraryError(into_));
            return false;
        });
        sqlite3_finalize(statement);
        if (walk.stopped) return false;
        if (walk.code != 0 && !walk.damaged) {
            failed(walk.error);
            return false;
        }
        return true;
    }

    const LibraryError& error() const { return error_; }

private:
    void failed(const LibraryError& error) {
        if (error_.plain.empty()) error_ = error;
    }

    sqlite3* from_;
    sqlite3* into_;
    LibraryError error_;
};

// Writes the readable rows of the damaged file into a new library file at `to`.
bool copyReadableRows(const std::string& from, const std::string& to, size_t& games, LibraryError& error) {
    sqlite3* source = nullptr;
    if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        error = libraryError(source);
        sqlite3_close_v2(source);
        return false;
    }
    sqlite3_busy_timeout(source, 2000);
    // The new file is made as the store makes one, so its tables are the library's.
    Store fresh;
    bool copied = fresh.open(to, error, Store::Load::Later);
    if (copied) {
        std::lock_guard<StoreMutex> lock(fresh.mutex);
        RowCopy copy(source, fresh.db);
        copied = sqlite3_exec(fresh.db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
                 copy.table("emulators", "id, owner, json", "INSERT INTO emulators (id, owner, json) VALUES (?, ?, ?)",
                            nullptr) &&
                 copy.table("folders", "id, owner, json", "INSERT INTO folders (id, owner, json) VALUES (?, ?, ?)",
                            nullptr) &&
                 copy.table("games", "id, owner, json", "INSERT INTO games (id, owner, json) VALUES (?, ?, ?)",
                            &games) &&
                 copy.table("meta", "key, value", "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", nullptr) &&
                 sqlite3_exec(fresh.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!copied) {
            error = copy.error().plain.empty() ? libraryError(fresh.db) : copy.error();
            sqlite3_exec(fresh.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    // Closing puts the new file's log into it, so the file is whole on its own.
    fresh.close();
    sqlite3_close_v2(source);
    return copied;
}

// The name the damaged file is kept under: "<name>.damaged-<local date and time>.db" beside it,
// with "-2", "-3", ... before ".db" when that name is taken.
std::string damagedFileName(const std::string& library, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string stem = fileName(library);
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".db") == 0) stem.resize(stem.size() - 3);
    const std::string base = joinPath(parentPath(library), stem + ".damaged-" + stamp);
    std::string name = base + ".db";
    for (int n = 2; platform::pathFacts(name, false) || platform::pathFacts(name + "-wal", false); ++n) {
        name = base + "-" + std::to_string(n) + ".db";
    }
    return name;
}

}  // namespace

void removeUnfinishedRebuild(const std::string& library) { removeDatabase(library + kRebuilding); }

LibraryRebuild rebuildLibrary(Store& store, std::time_t now) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    LibraryRebuild result;
    result.library = store.path();
    const std::string& library = result.library;
    if (library.empty()) {
        result.error = {"no library file is open", ""};
        return result;
    }
    // The damaged file's connection writes nothing as it closes (Store::damage): what is on disk
    // now is what the user was told about.
    store.close();

    const std::string fresh = library + kRebuilding;
    removeUnfinishedRebuild(library);
    bool done = copyReadableRows(library, fresh, result.gamesSaved, result.error);
    if (done) {
        result.damagedCopy = damagedFileName(library, now);
        std::string why = keepCopy(library, result.damagedCopy);
        // Its log goes with it when it holds pages; an empty one is not worth a file.
        const std::optional<platform::PathFacts> wal = platform::pathFacts(library + "-wal", false);
        if (why.empty() && wal && wal->size > 0) why = keepCopy(library + "-wal", result.damagedCopy + "-wal");
        if (!why.empty()) {
            done = false;
            result.error = {"the damaged file could not be kept beside the new one (" + why + ")", ""};
            removeDatabase(result.damagedCopy);
        }
    }
    if (done) {
        // The damaged file's log must not meet the new file: SQLite would lay its pages over it.
        platform::removeFile(library + "-wal");
        platform::removeFile(library + "-shm");
        done = platform::renameReplacing(fresh, library);
        if (!done) {
            result.error = {"the new library file could not take its name (" + platform::lastFileError() + ")", ""};
        }
        platform::flushFolder(parentPath(library));
    }
    if (!done) removeDatabase(fresh);

    LibraryError reopened;
    if (!store.open(library, reopened)) {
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
