#include "library/model/row_walk.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "foundation/log.h"
#include "platform/files.h"

namespace qn {
namespace {

using RowId = sqlite3_int64;
constexpr RowId kFirst = std::numeric_limits<RowId>::min();
constexpr RowId kLast = std::numeric_limits<RowId>::max();
// Rowids stepped over that are still looked up one by one: a few damaged pages' worth. A larger
// gap is mostly rowids no row ever had (a library's rowids are dense but for removed games).
constexpr RowId kLookUpAtMost = 65536;
// Look-ups that find no row one after another: past more rows than a damaged page of the library's
// size can hold, the rest of the gap lies behind the same damage, or past the table's last row.
constexpr int kMissesInARow = 1024;
// The work a walk may take besides one step per byte of the database's files: enough for every
// row, probe and look-up of a file with damage all over it, and an end to one that loops anyway.
constexpr uint64_t kStepsBesidesBytes = uint64_t{1} << 22;

// One prepared statement, reset for each use.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return statement_; }
    // Bound to the rowid and stepped once: SQLITE_ROW, SQLITE_DONE or the failure.
    int first(RowId rowId) {
        sqlite3_reset(statement_);
        sqlite3_bind_int64(statement_, 1, rowId);
        return sqlite3_step(statement_);
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

RowId plus(RowId at, RowId step) { return at > kLast - step ? kLast : at + step; }

uint64_t fileBytes(const std::string& path) {
    const std::optional<platform::PathFacts> facts = platform::pathFacts(path, true);
    return facts ? facts->size : 0;
}

// The default bound of a walk's work: the database's files can hold no more rows than bytes.
uint64_t stepsForFiles(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    if (file == nullptr || *file == '\0') return kStepsBesidesBytes;
    return kStepsBesidesBytes + fileBytes(file) + fileBytes(std::string(file) + "-wal");
}

// The rowids a walk has handed on. It hands them on in rising order, but where damage leads it
// back: those in order go on a sorted list, which costs a fraction of a set entry per row, and the
// few out of order into a set beside it.
class HandedRows {
public:
    // Adds the rowid; false when it was handed on before.
    bool add(RowId rowId) {
        if (inOrder_.empty() || rowId > inOrder_.back()) {
            inOrder_.push_back(rowId);
            return true;
        }
        if (std::binary_search(inOrder_.begin(), inOrder_.end(), rowId)) return false;
        return outOfOrder_.insert(rowId).second;
    }
    // Nothing can be out of order before a rowid is in order.
    bool empty() const { return inOrder_.empty(); }

private:
    std::vector<RowId> inOrder_;  // rising
    std::unordered_set<RowId> outOfOrder_;
};

class Walker {
public:
    Walker(sqlite3* db, const std::string& table, const std::string& columns,
           const std::function<bool(sqlite3_stmt*)>& row, uint64_t stepsAtMost)
        : db_(db),
          table_(table),
          scan_(db, "SELECT rowid, " + columns + " FROM " + table + " WHERE rowid >= ? ORDER BY rowid"),
          one_(db, "SELECT rowid, " + columns + " FROM " + table + " WHERE rowid = ?"),
          row_(row),
          stepsLeft_(stepsAtMost != 0 ? stepsAtMost : stepsForFiles(db)) {}

    RowWalk run() {
        walk();
        sqlite3_reset(scan_.get());
        sqlite3_reset(one_.get());
        // Damage may have ended the transaction already.
        if (ownRead_ && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        return result_;
    }

private:
    void walk() {
        if (scan_.get() == nullptr || one_.get() == nullptr) {
            result_.noTable = true;
            fail();
            return;
        }
        // Every row before `next` has been handed on or stepped over; it only grows.
        RowId next = kFirst;
        for (;;) {
            if (!spend()) return;
            int rc = scan_.first(next);
            bool ledBack = false;
            while (rc == SQLITE_ROW) {
                const RowId rowId = sqlite3_column_int64(scan_.get(), 0);
                if (!fresh(rowId, next)) {
                    ledBack = true;
                    break;
                }
                if (!hand(scan_.get())) return;
                if (rowId == kLast) return;
                next = std::max(next, rowId + 1);
                if (!spend()) return;
                rc = sqlite3_step(scan_.get());
            }
            sqlite3_reset(scan_.get());
            if (rc == SQLITE_DONE) return;
            if (ledBack) {
                damage("the rows of " + table_ + " lead back to rows read before");
            } else if (!fail()) {
                return;
            }
            holdRead();
            // On at the first row after `next` that reads: each start found so hands on a row not
            // read before (or ends the table), so the walk always ends.
            const std::optional<RowId> resume = firstReadableFrom(next);
            if (!lookUpBetween(next, resume)) return;
            if (!resume) return;
            next = *resume;
        }
    }

    // The rest of the walk in one read transaction, unless the caller has one open: its probes and
    // look-ups are many statements, each of which would take a transaction of its own.
    void holdRead() {
        if (!ownRead_ && sqlite3_get_autocommit(db_) != 0) {
            ownRead_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }

    // Whether the row has not been handed on before; rows at or past `next` never have been.
    bool fresh(RowId rowId, RowId next) {
        if (rowId >= next) {
            handed_.add(rowId);
            return true;
        }
        return handed_.add(rowId);
    }

    bool hand(sqlite3_stmt* statement) {
        if (row_(statement)) return true;
        result_.stopped = true;
        return false;
    }

    // Counts one step of SQLite's work; false (and the walk damaged) once the bound is reached.
    bool spend() {
        if (stepsLeft_ > 0) {
            --stepsLeft_;
            return true;
        }
        if (!exhausted_) {
            exhausted_ = true;
            damage("reading " + table_ + " took more steps than its file can hold rows");
        }
        return false;
    }

    // Damage SQLite itself did not report.
    void damage(const std::string& what) {
        log("Library read: " + what);
        result_.damaged = true;
        if (result_.code == 0) {
            result_.code = SQLITE_CORRUPT;
            result_.error = libraryError(SQLITE_CORRUPT, sqlite3_errstr(SQLITE_CORRUPT));
        }
    }

    // Notes a failure of the last step; true when it is damage the walk can step over.
    bool fail() {
        const int code = rowReadResult(sqlite3_extended_errcode(db_));
        if (result_.code == 0) {
            result_.code = code == SQLITE_OK ? SQLITE_ERROR : code;
            result_.error = libraryError(result_.code, sqlite3_errmsg(db_));
        }
        if (!isDamage(code)) return false;
        result_.damaged = true;
        return true;
    }

    // Whether a scan from the rowid reads a row at or past it (or finds none left) without failing.
    bool readsFrom(RowId rowId) {
        const int rc = scan_.first(rowId);
        const bool reads = rc == SQLITE_DONE || (rc == SQLITE_ROW && sqlite3_column_int64(scan_.get(), 0) >= rowId);
        sqlite3_reset(scan_.get());
        return reads;
    }

    // The smallest rowid after `failing` from which a scan reads: steps of growing length find
    // one, halving the last step finds the first. None when nothing after it reads.
    std::optional<RowId> firstReadableFrom(RowId failing) {
        RowId bad = failing;
        RowId good = failing;
        for (RowId step = 1;; step = step > kLast / 2 ? kLast : step * 2) {
            // The last step goes to the end of the rowids, whatever the start.
            const RowId probe = step == kLast ? kLast : plus(failing, step);
            if (!spend()) return std::nullopt;
            if (readsFrom(probe)) {
                good = probe;
                break;
            }
            bad = probe;
            if (probe == kLast) return std::nullopt;
        }
        // Unsigned: the two may lie further apart than a signed rowid reaches.
        const auto distance = [&] { return static_cast<uint64_t>(good) - static_cast<uint64_t>(bad); };
        while (distance() > 1) {
            if (!spend()) return std::nullopt;
            const auto middle = static_cast<RowId>(static_cast<uint64_t>(bad) + distance() / 2);
            (readsFrom(middle) ? good : bad) = middle;
        }
        return good;
    }

    // Looks up the rowids stepped over, from `from` up to `resume` (at most kLookUpAtMost of them,
    // those just before `resume` when the gap is longer); false when the walk ends here.
    bool lookUpBetween(RowId from, const std::optional<RowId>& resume) {
        // Nothing of the table read and nothing after: every way into it is damaged, and so is
        // every look-up.
        if (handed_.empty() && !resume) return !exhausted_;
        RowId first = from;
        RowId end = plus(from, kLookUpAtMost);
        if (resume) {
            end = *resume;
            if (static_cast<uint64_t>(end) - static_cast<uint64_t>(from) > static_cast<uint64_t>(kLookUpAtMost)) {
                first = end - kLookUpAtMost;
            }
        }
        int missedInARow = 0;
        for (RowId rowId = first; rowId < end && missedInARow < kMissesInARow; ++rowId) {
            if (!spend()) return false;
            const int rc = one_.first(rowId);
            missedInARow = rc == SQLITE_ROW ? 0 : missedInARow + 1;
            if (rc == SQLITE_ROW && handed_.add(rowId) && !hand(one_.get())) return false;
            if (rowId == kLast) break;
        }
        sqlite3_reset(one_.get());
        return true;
    }

    sqlite3* db_;
    std::string table_;
    Statement scan_;
    Statement one_;
    const std::function<bool(sqlite3_stmt*)>& row_;
    uint64_t stepsLeft_;
    bool ownRead_ = false;
    bool exhausted_ = false;
    HandedRows handed_;
    RowWalk result_;
};

}  // namespace

RowWalk walkRows(sqlite3* db, const std::string& table, const std::string& columns,
                 const std::function<bool(sqlite3_stmt*)>& row, uint64_t stepsAtMost) {
    return Walker(db, table, columns, row, stepsAtMost).run();
}

}  // namespace qn
