/*
 * Judges the schema of an open library file without reading any of its rows. One pass over
 * sqlite_schema collects the tables and indexes and counts how many entries claim each root page.
 * Each expected table is then checked against those maps, and trial statements are prepared to
 * prove its columns and index resolve.
 */
#include "library/model/table_list.h"

#include <sqlite3.h>

#include <map>
#include <string>

#include "library/model/query_number.h"

namespace qn {
namespace {

// These three arrays run in parallel and are indexed by the same table number, so their order must
// stay in step.
constexpr const char* kTables[kRowNone] = {"emulators", "folders", "games", "meta"};
constexpr const char* kColumns[kRowNone] = {"id, owner, json", "id, owner, json", "id, owner, json", "key, value"};
constexpr const char* kKey[kRowNone] = {"id", "id", "id", "key"};

struct Entry {
    std::string table;  // the table an index belongs to
    int64_t root = 0;
};

// Preparing resolves table, column and index names against the schema but runs nothing, so a
// misnamed column fails here without a row being read.
bool prepares(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    const bool prepared = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK;
    sqlite3_finalize(statement);
    return prepared;
}

}  // namespace

TableList readTableList(sqlite3* db) {
    TableList list;
    // The database's length in pages, its log's pages included.
    const int64_t pages = queryNumber(db, "PRAGMA page_count");
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, rootpage FROM sqlite_schema", -1, &statement, nullptr) !=
        SQLITE_OK) {
        return list;
    }
    std::map<std::string, Entry> tables;
    std::map<std::string, Entry> indexes;
    std::map<int64_t, int> roots;  // how many entries start on each page
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto text = [&](int column) {
            const unsigned char* value = sqlite3_column_text(statement, column);
            return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
        };
        const std::string type = text(0);
        const Entry entry{text(2), sqlite3_column_int64(statement, 3)};
        if (type != "table" && type != "index") continue;
        // Views and triggers have no pages; an index of an expression in a table of its own neither.
        if (entry.root != 0) ++roots[entry.root];
        (type == "table" ? tables : indexes)[text(1)] = entry;
    }
    sqlite3_finalize(statement);
    // A walk that ended in an error may have missed entries, so nothing gathered is used and
    // `readable` stays false.
    if (rc != SQLITE_DONE) return list;
    list.readable = true;
    const auto ownPages = [&](const Entry& entry) {
        // Page 1 holds the schema itself, so roots start at 2. If two entries both name page 5,
        // its count is 2 and neither passes.
        return entry.root >= 2 && entry.root <= pages && roots[entry.root] == 1;
    };
    for (int t = 0; t < kRowNone; ++t) {
        const std::string name = kTables[t];
        const auto table = tables.find(name);
        // A table that is not listed stays unsound but does not set `anyWrong`.
        if (table == tables.end()) continue;
        list.listed[t] = list.anyListed = true;
        // SQLite's own name for the first index it makes for a table's key, such as
        // sqlite_autoindex_games_1.
        const std::string indexName = "sqlite_autoindex_" + name + "_1";
        const auto index = indexes.find(indexName);
        list.sound[t] = index != indexes.end() && index->second.table == name && ownPages(table->second) &&
                        ownPages(index->second) &&
                        prepares(db, std::string("SELECT rowid, ") + kColumns[t] + " FROM " + name) &&
                        prepares(db, std::string("SELECT ") + kKey[t] + " FROM " + name + " INDEXED BY " + indexName);
        list.anyWrong = list.anyWrong || !list.sound[t];
    }
    return list;
}

}  // namespace qn
