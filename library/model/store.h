#pragma once
// The library: configured emulators, their game folders and the games, held in memory and
// mirrored into the SQLite database "GameLibrary.db".
//
// Every reader and writer holds `mutex` (recursive, so any operation may be called while
// holding it, inside a batch above all; it knows its holder, so the functions that need it held
// check that they are called so). Upserts and deletes write their row before they
// return; inside a batch the rows become durable together when the outermost batch commits.
//
// A write that fails (disk full, database locked or read-only) returns false, leaves the
// lists as they are on disk and posts a status line. A batch is all or nothing: once one
// of its writes fails, the rest of the batch changes nothing, the transaction is rolled
// back and the lists are reloaded from the database when the outermost batch ends.
//
// Pointers from the lookups and sorted views point into the lists: look records up again
// after an upsert that appended, after a delete and after a batch that failed.
//
// The store is made of files of one job each, sharing store_internals.h: store_open.cpp opens and
// closes the library file (with the write-ahead log, the damage and read-only states), after
// store_file_check.cpp has looked at it; store_load.cpp reads the lists from it; store_lookups.cpp
// holds the lookups, the sorted views and the games changed since a count; store_records.cpp the
// upserts and deletes, which write their rows through store_rows.cpp (a failed write's steps and the
// change counter); store_batch.cpp the batches; store_values.cpp the values beside the lists.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/contracts.h"
#include "library/model/emulator.h"
#include "library/model/game.h"
#include "library/model/game_folder.h"
#include "library/model/library_errors.h"
#include "platform/thread_safety.h"

struct sqlite3;

namespace qn {

// The store's lock: a recursive mutex (held with a StoreLock) that knows which thread holds it. The thread-safety analysis knows it too: the lists below are
// guarded by it, and the functions that need it held say so.
class QN_CAPABILITY("store lock") StoreMutex {
public:
    void lock() QN_ACQUIRE() {
        mutex_.lock();
        if (depth_++ == 0) holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock() QN_TRY_ACQUIRE(true) {
        if (!mutex_.try_lock()) return false;
        if (depth_++ == 0) holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock() QN_RELEASE() {
        if (--depth_ == 0) holder_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Only the holder itself can find its own id here.
    bool heldByThisThread() const {
        return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // For code the analysis cannot follow to a lock (a callback run under it): checks at run time
    // that this thread holds the lock, and tells the analysis so.
    void assertHeld(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const
        QN_ASSERT_CAPABILITY(this) {
        if (QN_CONTRACTS_CHECKED && !heldByThisThread()) {
            contractBroken("heldByThisThread()", "caller holds the store lock", file, line);
        }
    }

private:
    std::recursive_mutex mutex_;
    int depth_ = 0;  // changed only by the holder
    std::atomic<std::thread::id> holder_{};
};

// Holds the store's lock for its scope, as the analysis knows: from the constructor (or from a
// try_lock the caller made, taken over with std::adopt_lock) to the destructor or an unlock() before
// it; lock() takes it again.
class QN_SCOPED_CAPABILITY StoreLock {
public:
    explicit StoreLock(StoreMutex& mutex) QN_ACQUIRE(mutex) : mutex_(mutex) { mutex.lock(); }
    StoreLock(StoreMutex& mutex, std::adopt_lock_t) QN_REQUIRES(mutex) : mutex_(mutex) {}
    // Only tries the lock, which the analysis cannot follow: code it checks uses try_lock and
    // std::adopt_lock instead, or asserts the lock where it relies on having got it.
    StoreLock(StoreMutex& mutex, std::try_to_lock_t) QN_NO_THREAD_SAFETY_ANALYSIS
        : mutex_(mutex), owns_(mutex.try_lock()) {}
    ~StoreLock() QN_RELEASE() {
        if (owns_) mutex_.unlock();
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    void lock() QN_ACQUIRE() {
        mutex_.lock();
        owns_ = true;
    }
    void unlock() QN_RELEASE() {
        mutex_.unlock();
        owns_ = false;
    }
    bool ownsLock() const { return owns_; }

private:
    StoreMutex& mutex_;
    bool owns_ = true;
};

// A library file with damaged pages, as a load (or a write) found it.
struct LibraryDamage {
    std::string file;      // the library file
    LibraryError error;    // what SQLite said of it
    size_t gamesRead = 0;  // the games that could still be read
};

struct Store {
    StoreMutex mutex;
    std::vector<Emulator> emulators QN_GUARDED_BY(mutex);
    std::vector<GameFolder> folders QN_GUARDED_BY(mutex);
    std::vector<Game> games QN_GUARDED_BY(mutex);
    uint64_t changeCounter QN_GUARDED_BY(mutex) = 1;  // grows with every load, upsert and delete
    sqlite3* db QN_GUARDED_BY(mutex) = nullptr;
    int transactionDepth QN_GUARDED_BY(mutex) = 0;
    int busyTimeoutMs = 2000;  // read by open

    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The process's single store.
    static Store& instance();

    // Opens or creates the database at the path and loads the lists (Load::Later: the caller
    // loads them, as start-up does on a job of its own); false with the reason in why when the
    // file cannot be opened or its tables cannot be made. A database another program holds for a
    // moment is waited for up to busyTimeoutMs, here and on every write.
    enum class Load { Now, Later };
    bool open(const std::string& path, std::string& why, Load when = Load::Now);
    // The same with the reason in its two parts, for messages that give SQLite's own words last.
    bool open(const std::string& path, LibraryError& error, Load when = Load::Now);
    void close();
    // Replaces the lists with the tables' contents. Rows that cannot be read (not JSON, not a
    // record, or a record whose id is not the row's) are skipped, left in the database untouched
    // and counted in a status line. Rows on damaged pages are stepped over: every row that can be
    // read is loaded, and the file is damaged from then on (see damage()). Caller holds the lock.
    void load() QN_REQUIRES(mutex);
    // The same, given up when `stopped` answers true (asked between rows): then the lists stay
    // as they were, nothing of the rows read so far is kept, and false comes back.
    bool load(const std::function<bool()>& stopped) QN_REQUIRES(mutex);

    // The path open was given.
    std::string path() const QN_REQUIRES(mutex);
    // Set from the moment a load (or a write) finds damaged pages in the file until it is opened
    // again. Meanwhile nothing is written to it (each write fails and says why), so it stays as it
    // was found until the user chooses to have it rebuilt (library_rebuild.h).
    std::optional<LibraryDamage> damage() const QN_REQUIRES(mutex);
    // Whether the file could be opened only for reading, as this user may not write it (one left
    // behind by a start as another user): every change then fails. False for a damaged file.
    bool readOnly() const QN_REQUIRES(mutex);
    // Called once per opened file, under the lock, when its damage is found.
    void setDamageHandler(std::function<void(const LibraryDamage&)> handler);

    // Runs the callable inside one transaction; false when the batch could not be saved (then
    // nothing of it is kept, on disk or in the lists). A batch the callable leaves by an
    // exception keeps nothing either: the exception continues to the caller after the rollback,
    // and an inner batch left so fails its outermost batch even when the exception is caught.
    bool batch(const std::function<void()>& work);
    // The same, saying why when it could not be saved ("the drive that holds the library file is
    // full (SQLite: database or disk is full)").
    bool batch(const std::function<void()>& work, std::string& why);

    // Caller holds the lock for these and for as long as it uses what they return.
    Emulator* findEmulator(const std::string& id) QN_REQUIRES(mutex);  // ignoring letter case; null for ""
    Game* findGame(const std::string& id) QN_REQUIRES(mutex);          // byte for byte
    // Builds the index of findGame now rather than at the first lookup after a load.
    void indexGames() QN_REQUIRES(mutex);
    int nextGameSortOrder() const QN_REQUIRES(mutex);
    // Room for `more` games besides those in the list, so that a pass adding many grows the list
    // once; where the system has large pages the room is taken in them.
    void reserveGames(size_t more) QN_REQUIRES(mutex);
    std::vector<GameFolder*> foldersOf(const std::string& emulatorId) QN_REQUIRES(mutex);  // display order
    std::vector<Emulator*> sortedEmulators() QN_REQUIRES(mutex);                           // display order
    // For views that follow the library a few games at a time: the ids of the games upserted or
    // deleted since the change counter was at `counter`, oldest first (an id once per change);
    // nothing when anything else changed since (an emulator, a folder, a load) or when the record
    // of changes no longer reaches back that far. Then the view builds itself anew.
    std::optional<std::vector<std::string>> gamesChangedSince(uint64_t counter) const QN_REQUIRES(mutex);

    // Replace the record with the same id or append one, and write its row. A game upsert
    // may be handed the stored record itself after the caller changed it in place. Throws
    // nlohmann::json::type_error when a text field holds invalid UTF-8 (nothing changes).
    bool upsertEmulator(const Emulator& emulator);
    bool upsertFolder(const GameFolder& folder);
    bool upsertGame(const Game& game);
    // The same, taking the record over (a new game need not be copied into the list).
    bool upsertGame(Game&& game);
    // Removes the emulator and its folders and detaches its games, in one batch.
    bool deleteEmulator(const std::string& id);
    bool deleteFolder(const std::string& id);
    bool deleteGame(const std::string& id);
    // Removes every game with one of the ids in one pass (in one batch): removing thousands one
    // by one moves the list and renumbers the index once per game.
    bool deleteGames(const std::vector<std::string>& ids);

    // Values kept with the library beside its lists (the meta table), such as what a scan
    // remembers for the next. readValue hands the value's bytes to `use` for the length of the
    // call (no copy is made) and is false when the key has none or there is no database. A write
    // is a row like any other: inside a batch it is kept or dropped with the batch; false when it
    // failed. Caller holds the lock.
    bool readValue(const std::string& key, const std::function<void(std::string_view)>& use) QN_REQUIRES(mutex);
    bool writeValue(const std::string& key, std::string_view bytes) QN_REQUIRES(mutex);

    struct Internals;  // prepared statements, the game id index and the batch's failure

private:
    std::unique_ptr<Internals> in_;
};

// Switches the connection to write-ahead logging and returns the journal mode SQLite runs in
// afterwards, lower-cased: "wal", or the mode it kept when it refused ("memory" for a database in
// memory); "" when it could not switch at all (another connection is inside a transaction).
std::string useWriteAheadLog(sqlite3* db);

}  // namespace qn
