#include "library/model/row_walk.h"

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace qn {
namespace {

using RowId = sqlite3_int64;
constexpr RowId kFirst = std::numeric_limits<RowId>::min();
constexpr RowId kLast = std::numeric_limits<RowId>::max();
// Rowids stepped over that are still looked up one by one: a few damaged pages' worth. A larger
// gap is mostly rowids no row ever had (a library's rowids are dense but for removed games).
constexpr RowId kLookUpAtMost = 65536;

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

class Walker {
public:
    Walker(sqlite3* db, const std::string& table, const std::string& columns,
           const std::function<bool(sqlite3_stmt*)>& row)
        : db_(db),
          scan_(db, "SELECT rowid, " + columns + " FROM " + table + " WHERE rowid >= ? ORDER BY rowid"),
          one_(db, "SELECT rowid, " + columns + " FROM " + table + " WHERE rowid = ?"),
          row_(row) {}

    RowWalk run() {
        if (scan_.get() == nullptr || one_.get() == nullptr) {
            fail();
            return result_;
        }
        RowId next = kFirst;
        for (;;) {
            const RowId from = next;
            int rc = scan_.first(next);
            while (rc == SQLITE_ROW) {
                const RowId rowId = sqlite3_column_int64(scan_.get(), 0);
                if (!row_(scan_.get())) {
                    result_.stopped = true;
                    return result_;
                }
                if (rowId == kLast) return result_;
                next = rowId + 1;
                rc = sqlite3_step(scan_.get());
            }
            if (rc == SQLITE_DONE) return result_;
            if (!fail()) return result_;
            // The scan could not go past `next`; on the first row after it that reads. A scan that
            // failed at once where it was resumed is moved on by one, so the walk always ends.
            if (next == from && from != kFirst && resumedAt_ == from) next = plus(next, 1);
            const std::optional<RowId> resume = firstReadableFrom(next);
            if (!lookUpEach(next, resume ? *resume : plus(next, kLookUpAtMost))) return result_;
            if (!resume) return result_;
            next = *resume;
            resumedAt_ = next;
        }
    }

private:
    // Notes a failure of the last step; true when it is damage the walk can step over.
    bool fail() {
        const int code = sqlite3_extended_errcode(db_);
        if (result_.code == 0) {
            result_.code = code == SQLITE_OK ? SQLITE_ERROR : code;
            result_.error = libraryError(db_);
        }
        if (!isDamage(code)) return false;
        result_.damaged = true;
        return true;
    }

    // Whether a scan from the rowid reads its first row (or finds none left) without failing.
    bool readsFrom(RowId rowId) {
        const int rc = scan_.first(rowId);
        sqlite3_reset(scan_.get());
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }

    // The smallest rowid after `failing` from which a scan reads: steps of growing length find
    // one, halving the last step finds the first. None when nothing after it reads.
    std::optional<RowId> firstReadableFrom(RowId failing) {
        RowId bad = failing;
        RowId good = failing;
        for (RowId step = 1;; step = step > kLast / 2 ? kLast : step * 2) {
            // The last step goes to the end of the rowids, whatever the start.
            const RowId probe = step == kLast ? kLast : plus(failing, step);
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
            const auto middle = static_cast<RowId>(static_cast<uint64_t>(bad) + distance() / 2);
            (readsFrom(middle) ? good : bad) = middle;
        }
        return good;
    }

    // Looks up each rowid in [from, to), at most kLookUpAtMost of them; false when `row` stopped.
    bool lookUpEach(RowId from, RowId to) {
        for (RowId rowId = from; rowId < to && rowId - from < kLookUpAtMost; ++rowId) {
            if (one_.first(rowId) == SQLITE_ROW && !row_(one_.get())) {
                result_.stopped = true;
                return false;
            }
            if (rowId == kLast) break;
        }
        sqlite3_reset(one_.get());
        return true;
    }

    sqlite3* db_;
    Statement scan_;
    Statement one_;
    const std::function<bool(sqlite3_stmt*)>& row_;
    RowWalk result_;
    std::optional<RowId> resumedAt_;
};

}  // namespace

RowWalk walkRows(sqlite3* db, const std::string& table, const std::string& columns,
                 const std::function<bool(sqlite3_stmt*)>& row) {
    return Walker(db, table, columns, row).run();
}

}  // namespace qn
