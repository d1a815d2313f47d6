// Batches: many changes in one transaction, all or nothing.
#include <sqlite3.h>

#include <exception>
#include <functional>
#include <string>

#include "foundation/status.h"
#include "foundation/time_split.h"
#include "library/model/store.h"
#include "library/model/store_internals.h"

namespace qn {

using namespace store_parts;

bool Store::batch(const std::function<void()>& work) {
    std::string why;
    return batch(work, why);
}

bool Store::batch(const std::function<void()>& work, std::string& why) {
    StoreLock lock(mutex);
    const bool outermost = transactionDepth == 0;
    if (outermost) {
        in_->batchFailed = false;
        in_->batchError.clear();
        in_->batchHasWritten = false;
        in_->addedFrom = Internals::kNoneAdded;
        if (db && !execStatement(db, "BEGIN")) {
            // Without a transaction the batch could land half; fail it as a whole instead.
            in_->batchFailed = true;
            in_->batchError = errorText(db);
        }
    }
    ++transactionDepth;

    // Ends the outermost batch: commit, or roll back and reload what the database holds.
    auto rollBack = [&]() QN_REQUIRES(mutex) {
        in_->addedFrom = Internals::kNoneAdded;
        if (!sqlite3_get_autocommit(db)) execStatement(db, "ROLLBACK");
        in_->batchFailed = false;
        in_->batchError.clear();
        load();
    };
    auto finish = [&]() QN_REQUIRES(mutex) -> bool {
        if (!db) return true;
        TimeSplit::Share share("SQLite");
        if (!in_->batchFailed) {
            if (execStatement(db, "COMMIT")) return true;
            in_->batchFailed = true;
            in_->batchError = errorText(db);
        }
        why = in_->batchError;
        rollBack();
        pushProblem("Could not save the library changes: " + why);
        return false;
    };

    try {
        work();
        // Nothing changes the games the batch added any more: their rows now.
        if (outermost && !in_->batchFailed) Internals::writeAddedRows(*this);
    } catch (...) {
        --transactionDepth;
        // Whatever the callable wrote before it stopped is not kept: a batch is all or nothing.
        if (!in_->batchFailed) {
            in_->batchFailed = true;
            in_->batchError = "the changes were interrupted by an error";
            try {
                throw;
            } catch (const std::exception& e) {
                in_->batchError += std::string(": ") + e.what();
            } catch (...) {
            }
        }
        // The caller hears of it through the exception.
        if (outermost) {
            in_->journalPaused = false;
            in_->addedFrom = Internals::kNoneAdded;
        }
        if (outermost && db) rollBack();
        throw;
    }
    --transactionDepth;
    if (outermost) in_->journalPaused = false;
    if (outermost) return finish();
    if (in_->batchFailed) why = in_->batchError;
    return !in_->batchFailed;
}

}  // namespace qn
