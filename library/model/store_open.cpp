// Opening and closing the library file: the store itself, its file checked before use.
#include "library/model/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "foundation/contracts.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/file_pages.h"
#include "library/model/library_errors.h"
#include "library/model/store_internals.h"
#include "platform/files.h"

namespace qn {

namespace store_parts {

constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS emulators (id TEXT PRIMARY KEY, owner TEXT, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS folders (id TEXT PRIMARY KEY, owner TEXT, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS games (id TEXT PRIMARY KEY, owner TEXT, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
};

bool execStatement(sqlite3* db, const char* sql) {
    if (!db) return true;
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    log(std::string("sqlite: ") + (message ? message : "error") + " in " + sql);
    sqlite3_free(message);
    return false;
}

}  // namespace store_parts

using namespace store_parts;

Store::Store() : in_(std::make_unique<Internals>()) {}

Store::~Store() { close(); }

Store& Store::instance() {
    static Store store;
    return store;
}

std::string useWriteAheadLog(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        if (const unsigned char* text = sqlite3_column_text(statement, 0)) {
            mode = toLower(reinterpret_cast<const char*>(text));
        }
    }
    sqlite3_finalize(statement);
    return mode;
}

bool Store::open(const std::string& path, std::string& why, Load when) {
    LibraryError error;
    if (open(path, error, when)) return true;
    why = error.text();
    return false;
}

namespace {

// SQLite makes the write-ahead log and its index beside the library file with the file's
// permissions, and a connection that could not write the file leaves them when it closes. Once the
// user lets the file be written again, an index that still may not be written keeps every write
// out (SQLite then takes the whole library for read-only): they get the file's permissions again.
void letCompanionsBeWrittenAsTheFile(const std::string& path) {
    const auto file = platform::pathFacts(path, false);
    if (!file || !file->isRegular || (file->permissions & 0200) == 0) return;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = path + suffix;
        const auto facts = platform::pathFacts(companion, false);
        if (facts && facts->isRegular && (facts->permissions & 0200) == 0) {
            platform::setPermissions(companion, file->permissions);
        }
    }
}

// The room SQLite needs beside a library to open it: the index of its write-ahead log, and the
// log's header with a few pages of the first change.
constexpr uint64_t kLogIndexBytes = 32768;
constexpr uint64_t kFirstChangePages = 8;
constexpr uint64_t kLogFrameHeaderBytes = 24;
constexpr uint64_t kLogHeaderBytes = 32;

std::string kilobytes(uint64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; }

// Says what kept the library from opening where SQLite's own result hides it: the library's log or
// its index owned by another user (SQLite tells "unable to open database file"), or a drive without
// room for them (SQLite tells "disk I/O error").
void explainOpenFailure(const std::string& path, int code, LibraryError& error) {
    const int primary = code & 0xFF;
    if (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_IOERR) {
        for (const char* suffix : {"-wal", "-shm"}) {
            const std::optional<platform::Owner> owner = platform::ownerOf(path + suffix);
            if (!owner || owner->mayWrite) continue;
            error.plain = "the file " + path + suffix + " beside the library belongs to the user \"" + owner->name +
                          "\", and Quarn may not write it";
            return;
        }
    }
    if (primary != SQLITE_IOERR && primary != SQLITE_FULL) return;
    const uint64_t pageSize = readFilePages(path).readingPageSize();
    const uint64_t needed =
        kLogIndexBytes + kLogHeaderBytes + kFirstChangePages * (pageSize + kLogFrameHeaderBytes);
    const std::optional<uint64_t> free = platform::freeSpace(parentPath(path));
    if (!free || *free >= needed) return;
    error.plain = "the drive that holds the library file is full: opening the library needs " + kilobytes(needed) +
                  " free there, and " + kilobytes(*free) + " are";
}

}  // namespace

bool Store::open(const std::string& path, LibraryError& error, Load when) {
    StoreLock lock(mutex);
    if (db) close();
    in_->path = path;
    in_->damage.reset();
    in_->damageTold = false;
    std::fill(std::begin(in_->tableUnreadable), std::end(in_->tableUnreadable), false);
    letCompanionsBeWrittenAsTheFile(path);
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        error = db ? libraryError(db) : libraryError(rc, "");
        explainOpenFailure(path, db ? sqlite3_extended_errcode(db) : rc, error);
        // SQLite hands back a handle even when the open fails; it must be closed, and the store
        // is then without a database rather than holding a broken one.
        close();
        return false;
    }
    // Another program (a backup, a database browser) may hold the file for a moment: wait for it
    // rather than fail the start or the write at once.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // Before anything is written to it.
    switch (Internals::checkFile(*this, error)) {
        case Internals::FileState::Refused:
            explainOpenFailure(path, sqlite3_extended_errcode(db), error);
            close();
            return false;
        case Internals::FileState::Damaged:
            if (when == Load::Now) load();
            return true;
        case Internals::FileState::Sound:
            break;
    }
    if (const std::string mode = useWriteAheadLog(db); mode != "wal") {
        // Still a working library, but readers and the writer now block each other.
        log("The library database runs without its write-ahead log (journal mode \"" + mode + "\"): " + path);
    }
    execStatement(db, "PRAGMA synchronous=NORMAL");
    // A page freed is written over with zeros, so that what lies on the file's pages is the
    // library as it stands: a rebuild reads them, also where the list of free pages is damaged.
    execStatement(db, "PRAGMA secure_delete=ON");
    // A scan of a large library writes tens of thousands of rows in one transaction, their ids
    // landing all over the id index. With SQLite's small default page cache the changed pages
    // spill into the log mid-transaction and are read back for the next row; this cache holds
    // them until the commit. Memory is only taken as pages are used.
    execStatement(db, "PRAGMA cache_size=-65536");
    for (const char* sql : kSchema) {
        if (execStatement(db, sql)) continue;
        const int code = sqlite3_extended_errcode(db);
        if (isDamage(code) && (code & 0xFF) != SQLITE_NOTADB) {
            // Damage the check before did not meet: read as it is, nothing written.
            Internals::keepAsFound(*this, libraryError(db));
            execStatement(db, "PRAGMA writable_schema=ON");
            break;
        }
        // Not a database, or one that cannot hold the library: say so instead of showing
        // an empty library whose every change would fail.
        error = libraryError(db);
        explainOpenFailure(path, code, error);
        close();
        return false;
    }
    if (!in_->damage) execStatement(db, "INSERT OR IGNORE INTO meta (key, value) VALUES ('schema', '1')");
    if (when == Load::Now) load();
    return true;
}

std::string Store::path() const {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    return in_->path;
}

std::optional<LibraryDamage> Store::damage() const {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    return in_->damage;
}

bool Store::readOnly() const {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    return db != nullptr && !in_->damage && sqlite3_db_readonly(db, "main") == 1;
}

void Store::setDamageHandler(std::function<void(const LibraryDamage&)> handler) {
    StoreLock lock(mutex);
    in_->damageHandler = std::move(handler);
}

void Store::close() {
    StoreLock lock(mutex);
    in_->finalizeStatements();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

}  // namespace qn
