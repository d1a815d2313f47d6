// Library scan figures: a tree of 100,000 files in 50 emulator folders (loose files, folder
// games with their tracks, multi-disc sets, cue/bin pairs and cover pictures), timed against
// `find <tree> -printf ''` (the floor of walking the tree), for the first scan and for a
// rescan with nothing changed on disk, each with where its time went; and the floor of the first
// scan's writes (the same rows inserted with plain SQLite). Goals: the first scan at most 5x the
// find floor, the rescan at most 1.5x with no row written. An optional argument gives a smaller or larger tree: the
// number of files, in steps of 2,000 (one emulator folder each), for profiling runs.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "bench/timing.h"
#include "foundation/paths.h"
#include "foundation/time_split.h"
#include "library/model/rows.h"
#include "library/model/store.h"
#include "library/scan/scan_checks.h"
#include "library/scan/scanner.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kFilesPerEmulator = 2000;
constexpr int kLoose = 1400;       // loose cartridge files per folder
constexpr int kFolderGames = 100;  // folder games of three files (a cue and two tracks)
constexpr int kDiscSets = 50;      // two-disc games
constexpr int kCuePairs = 50;      // a cue sheet and its bin
constexpr int kPictures = 100;     // cover pictures per emulator
constexpr int kRescans = 3;

using qn::bench::median;
using qn::bench::millisecondsOf;

void touch(const std::string& path) { std::ofstream(path, std::ios::binary); }

const char* kWords[] = {"Super", "Mega", "Dragon", "Quest", "Star", "Fighter", "Legend", "Racing", "Island", "Castle"};

std::string title(int emulator, int n) {
    return std::string(kWords[n % 10]) + " " + kWords[(n / 10) % 10] + " " + kWords[(n / 100) % 10] + " " +
           std::to_string(emulator) + "-" + std::to_string(n);
}

int buildTree(const std::string& tree, qn::Store& store, int emulators) {
    int files = 0;
    for (int e = 0; e < emulators; ++e) {
        const std::string id = "EMU-" + std::to_string(e);
        qn::Emulator emulator;
        emulator.id = id;
        emulator.name = "Emulator " + std::to_string(e);
        emulator.supportedFileTypesCSV = "sfc,cue,bin,chd";
        emulator.screenScraperSystemId = 4;
        emulator.autoLinkMultiDiscGames = true;
        store.upsertEmulator(emulator);
        const std::string games = tree + "/" + id + "/games";
        const std::string covers = tree + "/" + id + "/covers";
        qn::createDirectories(games);
        qn::createDirectories(covers);
        for (const auto& [path, purpose] : {std::pair{games, ""}, std::pair{covers, "covers"}}) {
            qn::GameFolder folder;
            folder.id = id + purpose;
            folder.emulatorID = id;
            folder.folderPath = path;
            folder.folderPurpose = purpose;
            store.upsertFolder(folder);
        }
        for (int n = 0; n < kLoose; ++n, ++files) touch(games + "/" + title(e, n) + " (USA).sfc");
        for (int n = 0; n < kFolderGames; ++n) {
            const std::string name = title(e, 2000 + n);
            const std::string folder = games + "/" + name;
            qn::createDirectories(folder);
            touch(folder + "/" + name + ".cue");
            touch(folder + "/" + name + " (Track 1).bin");
            touch(folder + "/" + name + " (Track 2).bin");
            files += 3;
        }
        for (int n = 0; n < kDiscSets; ++n) {
            for (int disc = 1; disc <= 2; ++disc, ++files) {
                touch(games + "/" + title(e, 3000 + n) + " (Disc " + std::to_string(disc) + ").chd");
            }
        }
        for (int n = 0; n < kCuePairs; ++n, files += 2) {
            const std::string name = games + "/" + title(e, 4000 + n) + " (Europe)";
            touch(name + ".cue");
            touch(name + ".bin");
        }
        for (int n = 0; n < kPictures; ++n, ++files) touch(covers + "/" + title(e, n * 7) + ".png");
    }
    return files;
}

// Milliseconds to insert the rows into a fresh games table, in one transaction.
double rawSqliteInserts(const std::string& path, const std::vector<std::pair<std::string, std::string>>& rows) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE games (id TEXT PRIMARY KEY, owner TEXT, json TEXT NOT NULL)", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO games (id, owner, json) VALUES (?, ?, ?)", -1, &insert, nullptr);
    const double ms = millisecondsOf([&] {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& [id, text] : rows) {
            sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, "", 0, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ms;
}

// Where a scan's time went, by the shares the scanner and the store mark.
void printShares(const qn::TimeSplit& split, double floor) {
    const char* const shares[] = {"walk", "recognition", "matching", "closing checks", "row text", "SQLite", "other"};
    for (const char* share : shares) {
        const double ms = split.milliseconds(share);
        std::printf("  %-22s %8.1f ms  (%.2fx the floor)\n", share, ms, ms / floor);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int emulators = std::max(1, wanted / kFilesPerEmulator);
    qn::test::TempDir dir{"quarn-scan-bench"};
    setenv("QUARN_DATA_DIR", dir.path().c_str(), 1);
    const std::string tree = dir.file("tree");
    qn::Store& store = qn::Store::instance();
    std::string error;
    if (!store.open(dir.file("GameLibrary.db"), error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", error.c_str());
        return 1;
    }
    int files = 0;
    const double buildMs = millisecondsOf([&] { store.batch([&] { files = buildTree(tree, store, emulators); }); });
    std::printf("tree: %d files in %d emulator folders, built in %.0f ms\n", files, emulators, buildMs);

    const std::string findCommand = "find '" + tree + "' -printf ''";
    std::vector<double> floors;
    for (int i = 0; i < 3; ++i) {
        floors.push_back(millisecondsOf([&] {
            if (std::system(findCommand.c_str()) != 0) std::fprintf(stderr, "find failed\n");
        }));
    }
    const double floor = median(floors);
    std::printf("floor (find -printf ''):  %8.1f ms\n", floor);
    qn::bench::Goals goals;

    qn::scanner::ScanResult first;
    double firstMs = 0.0;
    {
        qn::TimeSplit split;
        firstMs = millisecondsOf([&] { first = qn::scanner::scan(); });
        std::printf("first scan:               %8.1f ms  (%.1fx the floor, goal <= 5x: %s; added %d, covers %d, disc sets %d)\n",
                    firstMs, firstMs / floor, goals.check(firstMs <= 5.0 * floor, "first scan"), first.added,
                    first.coversLinked, first.discSetsLinked);
        printShares(split, floor);
    }

    // The rescans are timed without a split (marking shares reads the clock at every game), and
    // one more rescan under a split shows where the time goes.
    std::vector<double> rescans;
    bool nothingWritten = true;
    std::optional<qn::TimeSplit> split;
    double splitMs = 0.0;
    for (int i = 0; i <= kRescans; ++i) {
        const uint64_t counterBefore = store.changeCounter;
        const int rowsBefore = sqlite3_total_changes(store.db);
        qn::scanner::ScanResult again;
        if (i == kRescans) split.emplace();
        const double ms = millisecondsOf([&] { again = qn::scanner::scan(); });
        if (i < kRescans) {
            rescans.push_back(ms);
        } else {
            splitMs = ms;
        }
        nothingWritten = nothingWritten && store.changeCounter == counterBefore &&
                         sqlite3_total_changes(store.db) == rowsBefore && again == qn::scanner::ScanResult{};
    }
    const double rescan = median(rescans);
    std::printf("unchanged rescan:         %8.1f ms  (%.1fx the floor, goal <= 1.5x: %s; rows written: %s)\n", rescan,
                rescan / floor, goals.check(rescan <= 1.5 * floor, "unchanged rescan"), nothingWritten ? "0" : "some");
    std::printf("  one more, split (%.1f ms):\n", splitMs);
    printShares(*split, floor);
    split.reset();
    // The first rescan after a start: the library loaded afresh from its file and nothing
    // remembered from an earlier scan in the same run.
    store.close();
    if (!store.open(dir.file("GameLibrary.db"), error)) {
        std::fprintf(stderr, "cannot open the library again: %s\n", error.c_str());
        return 1;
    }
    {
        std::lock_guard<qn::StoreMutex> lock(store.mutex);
        qn::scanner::scanMemory() = qn::scanner::ScanMemory{};
    }
    const uint64_t counterBefore = store.changeCounter;
    qn::scanner::ScanResult afterStart;
    std::optional<qn::TimeSplit> startSplit(std::in_place);
    const double afterStartMs = millisecondsOf([&] { afterStart = qn::scanner::scan(); });
    const bool nothingWrittenAfterStart =
        store.changeCounter == counterBefore && afterStart == qn::scanner::ScanResult{};
    std::printf("first rescan after a start: %6.1f ms  (%.1fx the floor, goal <= 1.5x: %s; rows written: %s)\n",
                afterStartMs, afterStartMs / floor, goals.check(afterStartMs <= 1.5 * floor, "first rescan after a start"),
                nothingWrittenAfterStart ? "0" : "some");
    printShares(*startSplit, floor);
    startSplit.reset();
    std::printf("games in the library: %zu\n", store.games.size());

    // What the first scan's writes cost at the least: the same rows' texts inserted with plain SQLite,
    // one prepared statement in one transaction, into a fresh database set up as the store sets its
    // own up (the second floor: the scan can be no faster than its writes).
    std::vector<std::pair<std::string, std::string>> rows;  // id, text
    for (const qn::Game& game : store.games) rows.emplace_back(game.id, qn::gameRowText(game));
    const double sqliteFloor = rawSqliteInserts(dir.file("Raw.db"), rows);
    std::printf("floor of the writes (plain SQLite, same %zu rows): %8.1f ms  (%.1fx the find floor)\n", rows.size(),
                sqliteFloor, sqliteFloor / floor);
    std::printf("first scan / (find floor + writes floor):   %.2f\n", firstMs / (floor + sqliteFloor));

    // The same games written through the store into a fresh library.
    qn::Store copy;
    if (!copy.open(dir.file("Copy.db"), error)) {
        std::fprintf(stderr, "cannot open the copy: %s\n", error.c_str());
        return 1;
    }
    const std::vector<qn::Game> games = store.games;
    const double writesMs = millisecondsOf([&] {
        copy.batch([&] {
            for (const qn::Game& game : games) copy.upsertGame(game);
        });
    });
    std::printf("the store's writes alone: %8.1f ms  (first scan without them: %.1fx the floor)\n", writesMs,
                (firstMs - writesMs) / floor);
    copy.close();
    store.close();
    return goals.finish();
}
