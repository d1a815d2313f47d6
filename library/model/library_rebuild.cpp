#include "library/model/library_rebuild.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <nlohmann/json.hpp>
#include <tuple>
#include <unordered_set>

#include "foundation/log.h"
#include "library/model/file_pages.h"
#include "library/model/loose_rows.h"
#include "library/model/page_scan.h"
#include "library/model/query_number.h"
#include "library/model/rebuild_swap.h"
#include "library/model/row_walk.h"
#include "library/model/rows.h"
#include "library/model/store.h"
#include "library/model/table_list.h"

namespace qn {
namespace {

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
    // A table the damaged schema no longer lists is left to the pages. So is a row the table hands
    // before one it handed already (its rowid lower): it lies on a page where the tree leads past
    // its rows' order, whose rows are the table's own (a leaf's cells out of order) or another
    // page's written there (old rows of a freed page); the page scan tells which.
    bool table(RowTable table, const char* name, const char* columns) {
        std::optional<sqlite3_int64> highest;
        const RowWalk walk = walkRows(from_, name, columns, [&](sqlite3_stmt* row) {
            const sqlite3_int64 rowId = sqlite3_column_int64(row, 0);
            if (highest && rowId < *highest) return true;
            highest = rowId;
            return copy(table, row, 1);
        });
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

}  // namespace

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

    const std::string fresh = rebuildingFile(library);
    removeRebuildLeftovers(library);
    bool done = copyReadableRows(library, fresh, result, progress);
    if (done) {
        result.damagedCopy = damagedFileName(library, now);
        if (const std::string why = stageDamagedCopy(library); !why.empty()) {
            done = false;
            result.error = {"the damaged file could not be kept beside the new one (" + why + ")", ""};
        } else if (std::string unnoted; !writeSwapMarker(library, result.damagedCopy, unnoted)) {
            done = false;
            result.error = {"the rebuild could not be noted beside the library file (" + unnoted + ")", ""};
        }
    }
    if (done) {
        std::string why;
        done = finishSwap(library, why) == SwapOutcome::Finished;
        if (!done) result.error = {why, ""};
    }
    if (!done && !swapMarked(library)) removeRebuildLeftovers(library);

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
