// Library store figures: loading a library of 20,000 games and 50 emulators, against the same
// load done with plain SQLite and nlohmann-json (the floor), and batch upserts of 20,000 games.
// --quick: one run over 500 games, no goal.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bench/goals.h"
#include "bench/timing.h"
#include "library/model/rows.h"
#include "library/model/store.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kGames = 20000;
// Also the modulus by which makeGame spreads games over emulators and platforms: 20,000 games give
// each of the 50 emulators 400, the quick run's 500 give each 10.
constexpr int kEmulators = 50;
constexpr int kRuns = 7;

using qn::bench::median;
using qn::bench::millisecondsOf;

// Makes a fixed id from its arguments, so a game can name its emulator, and a second batch can hit
// the same rows, without any lookup table. The multiplication is unsigned and wraps at 32 bits;
// the factor is odd, so different n still give different last groups. guid(1, 1) is
// 00001EF0-4F89-41D3-9A0C-00009E3779B1: 36 characters, which fit the buffer with their end mark.
std::string guid(int kind, int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-4F89-41D3-9A0C-%012X", kind * 7919 + n, n * 2654435761u);
    return text;
}

qn::Emulator makeEmulator(int n) {
    qn::Emulator e;
    e.id = guid(1, n);
    e.name = "Emulator " + std::to_string(n);
    e.executablePath = "/usr/games/emulator-" + std::to_string(n);
    e.launchArgumentTemplate = "--fullscreen \"{rom}\"";
    e.supportedFileTypesCSV = "iso,bin,cue,chd";
    e.screenScraperSystemId = n;
    e.sortOrder = n;
    e.dateCreated = 1700000000.0 + n;
    return e;
}

// The revision reaches only the title and, through it, the ROM path. The id depends on n alone, so
// makeGame(n, 2) is a changed version of makeGame(n, 1) and not another game.
qn::Game makeGame(int n, int revision) {
    qn::Game g;
    g.id = guid(2, n);
    g.title = "Some Game Title Number " + std::to_string(n) + " (USA) (Rev " + std::to_string(revision) + ")";
    g.romPath = "/media/user/Games/Library/Platform " + std::to_string(n % kEmulators) + "/" + g.title + ".chd";
    // Must use the same kind and range as makeEmulator's ids: games 7 and 57 both point at
    // emulator 7.
    g.emulatorIDString = guid(1, n % kEmulators);
    g.coverImageURLString = "https://images.example.invalid/covers/" + std::to_string(n) + "/front.png";
    g.coverImageOptions = {g.coverImageURLString, "https://images.example.invalid/alt/" + std::to_string(n) + ".jpg"};
    g.platformHint = "Platform " + std::to_string(n % kEmulators);
    // Some fields are left unset on part of the games, so the rows are not all of one shape: this
    // one on even n, lastPlayed on every n that 5 does not divide.
    if (n % 2) g.screenScraperGameId = 100000 + n;
    g.screenScraperSystemId = n % kEmulators;
    g.remoteCoverSource = "screenscraper";
    g.igdbCheckedAt = 1700000500.25 + n;
    g.sortOrder = n;
    g.dateAdded = 1700000000.125 + n;
    if (n % 5 == 0) g.lastPlayed = 1700100000.5 + n;
    return g;
}

// The floor: open, read every row and keep it parsed, as a program holding the library as JSON
// trees would. Keeping the trees (and freeing them at the end) costs more than turning each into
// a record and dropping it, so this floor can come out above the one below.
size_t rawLoad(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::vector<nlohmann::json> rows;
    for (const char* sql : {"SELECT json FROM emulators", "SELECT json FROM folders", "SELECT json FROM games"}) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            // The text belongs to SQLite and lasts only until the next step, so it is parsed into
            // a tree of its own here. The byte count is asked for after the text, so it is the
            // length of that same UTF-8 form.
            rows.push_back(nlohmann::json::parse(text, text + sqlite3_column_bytes(s, 0)));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return rows.size();
}

// The floor plus turning the rows into records: each table's rows into its own kind of record.
// The games made.
size_t rawLoadToRecords(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::vector<qn::Emulator> emulators;
    std::vector<qn::Game> games;
    for (const char* sql : {"SELECT json FROM emulators", "SELECT json FROM games"}) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        // The query's last word picks the converter for the whole result: "SELECT json FROM games"
        // goes to gameFromJson, the other query to emulatorFromJson.
        const bool isGames = std::string_view(sql).ends_with("games");
        while (sqlite3_step(s) == SQLITE_ROW) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            auto row = nlohmann::json::parse(text, text + sqlite3_column_bytes(s, 0));
            if (isGames) {
                games.push_back(qn::gameFromJson(std::move(row)));
            } else {
                emulators.push_back(qn::emulatorFromJson(std::move(row)));
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return games.size();
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const int games = quick ? 500 : kGames;
    const int runs = quick ? 1 : kRuns;
    qn::test::TempDir dir("quarn-store-bench");
    const std::string path = dir.file("GameLibrary.db");

    double insertMs = 0, updateMs = 0;
    {
        qn::Store store;
        std::string error;
        if (!store.open(path, error)) {
            std::fprintf(stderr, "open failed: %s\n", error.c_str());
            return 1;
        }
        // The emulators go in before the timed batches, so insertMs and updateMs cover games
        // alone.
        store.batch([&] {
            for (int n = 0; n < kEmulators; ++n) store.upsertEmulator(makeEmulator(n));
        });
        // Both sets are built ahead of the timing, which would otherwise include the making of
        // their strings.
        std::vector<qn::Game> fresh, revised;
        for (int n = 0; n < games; ++n) {
            fresh.push_back(makeGame(n, 1));
            revised.push_back(makeGame(n, 2));
        }
        bool ok = true;
        insertMs = millisecondsOf([&] {
            // The batch stands left of the && so that it runs whatever ok holds; an earlier
            // failure still keeps ok false.
            ok = store.batch([&] {
                for (const auto& g : fresh) store.upsertGame(g);
            }) && ok;
        });
        updateMs = millisecondsOf([&] {
            ok = store.batch([&] {
                for (const auto& g : revised) store.upsertGame(g);
            }) && ok;
        });
        // The second batch has to replace games, not add them: after both, a full run must hold
        // 20,000 games, where ids that differed between the revisions would give 40,000.
        if (!ok || store.games.size() != static_cast<size_t>(games)) {
            std::fprintf(stderr, "building the library failed\n");
            return 1;
        }
        store.close();
    }

    std::vector<double> storeMs, floorMs, recordsMs;
    size_t loaded = 0, gameRecords = 0;
    for (int run = 0; run < runs; ++run) {
        // The three loads take turns within each round, so a slow spell of the machine tends to
        // touch all of them rather than one figure.
        floorMs.push_back(millisecondsOf([&] { loaded = rawLoad(path); }));
        recordsMs.push_back(millisecondsOf([&] { gameRecords = rawLoadToRecords(path); }));
        // rawLoadToRecords returns no error of its own; a read that failed or stopped early shows
        // only as a short count, and would make the floor look too fast.
        if (gameRecords != static_cast<size_t>(games)) {
            std::fprintf(stderr, "the floor made %zu game records of %d games\n", gameRecords, games);
            return 1;
        }
        // The store is made, opened and destroyed inside the timing, just as rawLoad frees its
        // trees inside its own. The count set here replaces rawLoad's and is the one printed:
        // 20,050 in a full run.
        storeMs.push_back(millisecondsOf([&] {
            qn::Store store;
            std::string error;
            store.open(path, error);
            loaded = store.games.size() + store.emulators.size();
        }));
    }
    // Removing every game: the store's one pass against the floor, the same rows deleted with plain
    // SQLite in one transaction.
    double removeMs = 0, removeFloorMs = 0;
    {
        const std::string copy = dir.file("RemoveFloor.db");
        qn::Store store;
        std::string error;
        store.open(path, error);
        std::vector<std::string> ids;
        for (const qn::Game& g : store.games) ids.push_back(g.id);
        // Closed before the copy, since copy_file takes this one file and would miss changes still
        // kept in a journal beside it.
        store.close();
        std::filesystem::copy_file(path, copy);
        sqlite3* db = nullptr;
        // The plain deletes work on the copy, so the original still has every game when the
        // store's turn comes.
        sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        removeFloorMs = millisecondsOf([&] {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "DELETE FROM games WHERE id = ?", -1, &s, nullptr);
            // Without this, each DELETE would be a transaction with its own commit, and the floor
            // would be far slower than one pass.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (const std::string& id : ids) {
                // SQLITE_STATIC makes SQLite use the id's bytes in place; ids outlives the
                // statement and is not changed meanwhile. The reset below is needed before the
                // next id can be bound.
                sqlite3_bind_text(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
                sqlite3_step(s);
                sqlite3_reset(s);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_finalize(s);
        });
        sqlite3_close(db);
        // Opened outside the timing, so removeMs leaves out the load.
        store.open(path, error);
        removeMs = millisecondsOf([&] { store.deleteGames(ids); });
        if (!store.games.empty()) std::fprintf(stderr, "removal left games behind\n");
    }

    const double store = median(storeMs), floor = median(floorMs), records = median(recordsMs);
    qn::bench::Goals goals(quick);
    std::printf("library: %d games, %d emulators (%zu rows)\n", games, kEmulators, loaded);
    std::printf("store open + load:                    %8.1f ms (median of %d)\n", store, runs);
    std::printf("floor, raw SQLite + nlohmann parse:   %8.1f ms\n", floor);
    std::printf("  same, plus rows turned into records: %7.1f ms\n", records);
    // With a floor of 100 ms, a store load of 125 ms gives 1.25 and meets the goal; 135 ms gives
    // 1.35 and misses it.
    std::printf("store / floor:                        %8.2f (goal <= 1.30) %s\n", store / floor,
                goals.check(store / floor <= 1.3, "store / floor"));
    std::printf("store / (floor plus records):         %8.2f (goal <= 1.30) %s\n", store / records,
                goals.check(store / records <= 1.3, "store / (floor plus records)"));
    std::printf("batch upsert of %d new games:      %8.1f ms (goal < 1000) %s\n", games, insertMs,
                goals.check(insertMs < 1000, "batch insert"));
    std::printf("batch upsert of %d changed games:  %8.1f ms (goal < 1000) %s\n", games, updateMs,
                goals.check(updateMs < 1000, "batch update"));
    // The goal is checked as a product, the ratio is only printed: 45 ms against a floor of 20 ms
    // is within 60 ms and shows as 2.25.
    std::printf("removal of all %d games:          %8.1f ms; floor, plain SQLite deletes: %.1f ms; ratio %.2f "
                "(goal <= 3.00) %s\n",
                games, removeMs, removeFloorMs, removeMs / removeFloorMs,
                goals.check(removeMs <= 3 * removeFloorMs, "removal"));
    return goals.finish();
}
