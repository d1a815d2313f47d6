// Library scan figures: a tree of 100,000 files in 50 emulator folders (loose files, folder
// games with their tracks, multi-disc sets, cue/bin pairs and cover pictures). Each figure is
// timed in rounds, each round beside its own floors (the machine is shared): `find <tree>
// -printf ''` (walking the tree), measured just before it, and, for the first scan, the same rows
// inserted with plain SQLite into the same table with the same pragmas (its writes), measured in a
// process of its own just before and just after the scan (their mean, so that a change of the
// machine's load between them cancels out). Goals, as the median of the rounds' ratios: the first
// scan of an empty library, in a new process, at most 1.5x (find floor + writes floor); the first
// rescan after a start (the library closed and loaded afresh from its file, nothing of an earlier
// scan in the process's memory) at most 1.2x the find floor; a rescan in the same run at most
// 1.1x; neither rescan writes a row. Beside the first scan's wall-clock ratio stands the same
// ratio in CPU time, which the machine's load disturbs less. The peak memory of the first scan is
// printed beside them, and the first rescan in a new process (whose first touches of memory cost
// more) for comparison. An optional argument gives a smaller or larger tree: the number of files,
// in steps of 2,000 (one emulator folder each), for profiling; a second argument "first" runs the
// first scans alone. --quick: one emulator folder and one timed round of each kind, no goal.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "library/scan/scan_memory.h"
#include "library/scan/scanner.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kFilesPerEmulator = 2000;
constexpr int kLoose = 1400;       // loose cartridge files per folder
constexpr int kFolderGames = 100;  // folder games of three files (a cue and two tracks)
constexpr int kDiscSets = 50;      // two-disc games
constexpr int kCuePairs = 50;      // a cue sheet and its bin
constexpr int kPictures = 100;     // cover pictures per emulator
constexpr int kFirstScanRounds = 5;   // timed, after one split round
constexpr int kRescans = 5;            // timed, after one split rescan
constexpr int kAfterStartRounds = 5;  // timed, then one split round

using qn::bench::median;
using qn::bench::millisecondsOf;

void touch(const std::string& path) { std::ofstream(path, std::ios::binary); }

const char* kWords[] = {"Super", "Mega", "Dragon", "Quest", "Star", "Fighter", "Legend", "Racing", "Island", "Castle"};

std::string title(int emulator, int n) {
    return std::string(kWords[n % 10]) + " " + kWords[(n / 10) % 10] + " " + kWords[(n / 100) % 10] + " " +
           std::to_string(emulator) + "-" + std::to_string(n);
}

// The emulators and their game and cover folders, in an empty library.
void configure(const std::string& tree, qn::Store& store, int emulators) {
    store.batch([&] {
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
            for (const auto& [path, purpose] : {std::pair{games, ""}, std::pair{covers, "covers"}}) {
                qn::GameFolder folder;
                folder.id = id + purpose;
                folder.emulatorID = id;
                folder.folderPath = path;
                folder.folderPurpose = purpose;
                store.upsertFolder(folder);
            }
        }
    });
}

int buildTree(const std::string& tree, int emulators) {
    int files = 0;
    for (int e = 0; e < emulators; ++e) {
        const std::string id = "EMU-" + std::to_string(e);
        const std::string games = tree + "/" + id + "/games";
        const std::string covers = tree + "/" + id + "/covers";
        qn::createDirectories(games);
        qn::createDirectories(covers);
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

using Rows = std::vector<std::pair<std::string, std::string>>;  // id, text

// Wall-clock and CPU milliseconds of a piece of work.
struct Took {
    double ms = 0;
    double cpuMs = 0;
};

// The rows inserted into a fresh games table, in one transaction, with one prepared statement.
Took rawSqliteInserts(const std::string& path, const Rows& rows) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE games (id TEXT PRIMARY KEY, owner TEXT, json TEXT NOT NULL)", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO games (id, owner, json) VALUES (?, ?, ?)", -1, &insert, nullptr);
    Took took;
    const double cpuBefore = qn::bench::processMs();
    took.ms = millisecondsOf([&] {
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
    took.cpuMs = qn::bench::processMs() - cpuBefore;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return took;
}

void saveRows(const std::string& file, const Rows& rows) {
    std::ofstream out(file, std::ios::binary);
    for (const auto& [id, text] : rows) out << id << '\n' << text << '\n';
}

Rows loadRows(const std::string& file) {
    Rows rows;
    std::ifstream in(file, std::ios::binary);
    std::string id, text;
    while (std::getline(in, id) && std::getline(in, text)) rows.emplace_back(id, text);
    return rows;
}

// Where a scan's time went, by the shares the scanner and the store mark.
void printShares(const qn::TimeSplit& split, double floor) {
    const char* const shares[] = {"walk", "recognition", "matching", "closing checks", "row text", "SQLite", "other"};
    for (const char* share : shares) {
        const double ms = split.milliseconds(share);
        std::printf("  %-22s %8.1f ms  (%.2fx the floor)\n", share, ms, ms / floor);
    }
}

// Kilobytes of the process's resident high-water mark (VmHWM), or -1.
long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Starts the high-water mark again from what the process holds now; false when the kernel cannot.
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

Took findFloor(const std::string& tree) {
    const std::string command = "find '" + tree + "' -printf ''";
    Took took;
    const double cpuBefore = qn::bench::childrenMs();
    took.ms = millisecondsOf([&] {
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    });
    took.cpuMs = qn::bench::childrenMs() - cpuBefore;
    return took;
}

// Opens the library file and loads what it holds, indexing its games as the program's start-up
// load does; false (said) when it cannot.
bool openLibrary(qn::Store& store, const std::string& file) {
    std::string error;
    if (!store.open(file, error)) {
        std::fprintf(stderr, "cannot open the library %s: %s\n", file.c_str(), error.c_str());
        return false;
    }
    qn::StoreLock lock(store.mutex);
    store.indexGames();
    return true;
}

// What a start leaves in the process of the scans before it: nothing.
void forgetScansInMemory(qn::Store& store) {
    qn::StoreLock lock(store.mutex);
    qn::scanner::scanMemory(store) = qn::scanner::ScanMemory{};
}

// What one timed scan gives back.
struct Figures {
    bool ok = false;
    double ms = 0, findMs = 0;
    double cpuMs = 0, findCpuMs = 0;  // CPU time of the scan (all its threads) and of find
    Took writes;                      // a writes floor's, when that is what the process measured
    long peakKb = -1, startKb = -1;
    size_t rows = 0;
    qn::scanner::ScanResult result;
    bool wrote = false;  // a row or a record changed
};

// A scan timed beside the find floor, marking where its time goes when `split`; with `rowsFile`
// the rows it leaves are saved there for the writes floor, and with `peak` the peak memory while it
// ran is kept.
Figures timedScan(qn::Store& store, const std::string& tree, bool split, const std::string& rowsFile, bool peak) {
    Figures figures;
    const Took find = findFloor(tree);
    figures.findMs = find.ms;
    figures.findCpuMs = find.cpuMs;
    const uint64_t counterBefore = store.changeCounter;
    const int rowsBefore = sqlite3_total_changes(store.db);
    if (peak && resetPeakResident()) figures.startKb = peakResidentKb();
    std::optional<qn::TimeSplit> shares;
    if (split) shares.emplace();
    const double cpuBefore = qn::bench::processMs();
    figures.ms = millisecondsOf([&] { figures.result = qn::scanner::scan(); });
    figures.cpuMs = qn::bench::processMs() - cpuBefore;
    if (figures.startKb >= 0) figures.peakKb = peakResidentKb();
    if (split) {
        printShares(*shares, figures.findMs);
        shares.reset();
    }
    figures.wrote = store.changeCounter != counterBefore || sqlite3_total_changes(store.db) != rowsBefore;
    if (!rowsFile.empty()) {
        Rows rows;
        qn::StoreLock lock(store.mutex);
        for (const qn::Game& game : store.games) rows.emplace_back(game.id, qn::gameRowText(game));
        saveRows(rowsFile, rows);
        figures.rows = rows.size();
    }
    figures.ok = true;
    return figures;
}

// Runs the work in a process of its own, as the program's own start: nothing of the rounds before
// is in its memory, its heap starts small, and the library it opens is loaded from the file.
Figures inFreshProcess(const std::function<Figures()>& work) {
    std::fflush(stdout);
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Figures figures = work();
        std::fflush(stdout);
        const bool sent = write(channel[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    Figures figures;
    if (child < 0 || read(channel[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures = {};
    close(channel[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return figures;
}

struct Goal {
    const char* name;
    double ratio;
    double limit;
    bool rowsWritten = false;
    bool met() const { return ratio <= limit && !rowsWritten; }
};

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    // The quick form: one emulator folder, one timed round of each kind, no goal.
    const int wanted = quick ? kFilesPerEmulator : argc > 1 ? std::atoi(argv[1]) : 100000;
    const int firstScanRounds = quick ? 1 : kFirstScanRounds;
    const int rescans = quick ? 1 : kRescans;
    const int afterStartRounds = quick ? 1 : kAfterStartRounds;
    const int emulators = std::max(1, wanted / kFilesPerEmulator);
    qn::test::TempDir dir{"quarn-scan-bench"};
    setenv("QUARN_DATA_DIR", dir.path().c_str(), 1);
    const std::string tree = dir.file("tree");
    qn::Store& store = qn::Store::instance();
    int files = 0;
    const double buildMs = millisecondsOf([&] { files = buildTree(tree, emulators); });
    std::printf("tree: %d files in %d emulator folders, built in %.0f ms\n", files, emulators, buildMs);
    std::vector<Goal> goals;

    // The first scan of an empty library, each round in a process and a library of its own, with
    // the writes floor in a process of its own just before and just after it (the rows of the round
    // before, then its own). The first round marks where the time goes (marking reads the clock at
    // every game) and is not timed; the last round's library stays for the rescans.
    std::vector<double> firstRatios, firstCpuRatios;
    long firstPeakKb = -1, firstStartKb = -1;
    std::string library;
    auto writesFloor = [&](const std::string& rowsFile, const std::string& file) {
        return inFreshProcess([&] {
            const Rows rows = loadRows(rowsFile);
            Figures figures;
            figures.writes = rawSqliteInserts(file, rows);
            figures.rows = rows.size();
            figures.ok = !rows.empty();
            return figures;
        });
    };
    for (int round = 0; round <= firstScanRounds; ++round) {
        library = dir.file("GameLibrary-" + std::to_string(round) + ".db");
        const std::string rows = dir.file("Rows-" + std::to_string(round));
        Figures before;
        if (round > 0) before = writesFloor(dir.file("Rows-" + std::to_string(round - 1)), dir.file("Raw-" + std::to_string(round) + "a.db"));
        if (round == 0) std::printf("first scan, split:\n");
        const Figures f = inFreshProcess([&] {
            if (!openLibrary(store, library)) return Figures{};
            configure(tree, store, emulators);
            Figures figures = timedScan(store, tree, round == 0, rows, true);
            store.close();
            return figures;
        });
        if (!f.ok || (round > 0 && !before.ok)) {
            std::fprintf(stderr, "a first scan round failed\n");
            return 1;
        }
        if (f.peakKb >= 0 && (firstPeakKb < 0 || f.peakKb > firstPeakKb)) {
            firstPeakKb = f.peakKb;
            firstStartKb = f.startKb;
        }
        if (round == 0) continue;
        const Figures after = writesFloor(rows, dir.file("Raw-" + std::to_string(round) + "b.db"));
        if (!after.ok) {
            std::fprintf(stderr, "a writes floor failed\n");
            return 1;
        }
        const double writesMs = (before.writes.ms + after.writes.ms) / 2;
        const double writesCpuMs = (before.writes.cpuMs + after.writes.cpuMs) / 2;
        const double ratio = f.ms / (f.findMs + writesMs);
        const double cpuRatio = f.cpuMs / (f.findCpuMs + writesCpuMs);
        firstRatios.push_back(ratio);
        firstCpuRatios.push_back(cpuRatio);
        std::printf("first scan:                  %8.1f ms beside floors find %.1f ms + writes %.1f ms (%.1f before,"
                    " %.1f after; %zu rows): %.2fx; CPU %.0f ms beside %.0f + %.0f ms: %.2fx (added %d, covers %d,"
                    " disc sets %d)\n",
                    f.ms, f.findMs, writesMs, before.writes.ms, after.writes.ms, after.rows, ratio, f.cpuMs,
                    f.findCpuMs, writesCpuMs, cpuRatio, f.result.added, f.result.coversLinked, f.result.discSetsLinked);
    }
    if (firstPeakKb >= 0) {
        std::printf("peak memory of the first scan: %.1f MiB (resident when it began: %.1f MiB)\n", firstPeakKb / 1024.0,
                    firstStartKb / 1024.0);
    } else {
        std::printf("peak memory of the first scan: not measurable here\n");
    }
    std::printf("first scan in CPU time: %.2fx (median) the floors' CPU time (no goal)\n", median(firstCpuRatios));
    goals.push_back({"first scan / (find floor + writes floor)", median(firstRatios), 1.5});
    if (!quick && argc > 2 && std::string(argv[2]) == "first") {
        qn::bench::Goals verdict;
        const Goal& goal = goals.front();
        std::printf("%-42s %.2fx (median), goal <= %.1fx: %s\n", goal.name, goal.ratio, goal.limit,
                    verdict.check(goal.met(), goal.name));
        return verdict.finish();
    }

    // Rescans in the same run, after the first one of this process.
    if (!openLibrary(store, library)) return 1;
    qn::scanner::scan();
    std::vector<double> rescanRatios;
    bool rescanWrote = false;
    for (int round = 0; round <= rescans; ++round) {
        if (round == 0) std::printf("unchanged rescan, split:\n");
        const Figures f = timedScan(store, tree, round == 0, "", false);
        rescanWrote = rescanWrote || f.wrote || !(f.result == qn::scanner::ScanResult{});
        if (round == 0) continue;
        rescanRatios.push_back(f.ms / f.findMs);
        std::printf("unchanged rescan:            %8.1f ms beside find %.1f ms: %.2fx\n", f.ms, f.findMs,
                    f.ms / f.findMs);
    }

    // The first rescan after a start: the library closed and loaded afresh from its file, and
    // nothing of the scans before in the process's memory.
    std::vector<double> afterStartRatios;
    bool afterStartWrote = false;
    // The last round marks where the time goes; the first one is timed like the others.
    for (int round = 0; round <= afterStartRounds; ++round) {
        store.close();
        if (!openLibrary(store, library)) return 1;
        forgetScansInMemory(store);
        const bool split = round == afterStartRounds;
        if (split) std::printf("first rescan after a start, split:\n");
        const Figures f = timedScan(store, tree, split, "", false);
        afterStartWrote = afterStartWrote || f.wrote || !(f.result == qn::scanner::ScanResult{});
        if (split) continue;
        afterStartRatios.push_back(f.ms / f.findMs);
        std::printf("first rescan after a start:  %8.1f ms beside find %.1f ms: %.2fx\n", f.ms, f.findMs,
                    f.ms / f.findMs);
    }
    // The same in a process of its own, whose heap is new: its first touches of memory cost more.
    store.close();
    std::vector<double> newProcessRatios;
    for (int round = 0; round < afterStartRounds; ++round) {
        const Figures f = inFreshProcess([&] {
            if (!openLibrary(store, library)) return Figures{};
            Figures figures = timedScan(store, tree, false, "", false);
            store.close();
            return figures;
        });
        if (!f.ok) continue;
        newProcessRatios.push_back(f.ms / f.findMs);
        afterStartWrote = afterStartWrote || f.wrote || !(f.result == qn::scanner::ScanResult{});
        std::printf("  the same in a new process: %8.1f ms beside find %.1f ms: %.2fx\n", f.ms, f.findMs,
                    f.ms / f.findMs);
    }
    if (!newProcessRatios.empty()) {
        std::printf("  in a new process, median: %.2fx the find floor (no goal)\n", median(newProcessRatios));
    }
    if (!openLibrary(store, library)) return 1;
    goals.push_back({"first rescan after a start / find floor", median(afterStartRatios), 1.2, afterStartWrote});
    goals.push_back({"unchanged rescan / find floor", median(rescanRatios), 1.1, rescanWrote});
    std::printf("games in the library: %zu\n", store.games.size());

    // The same games written through the store into a fresh library.
    std::string error;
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
    std::printf("the store's writes alone: %8.1f ms\n", writesMs);
    copy.close();
    store.close();

    qn::bench::Goals verdict(quick);
    for (const Goal& goal : goals) {
        std::printf("%-42s %.2fx (median), goal <= %.1fx%s: %s\n", goal.name, goal.ratio, goal.limit,
                    goal.rowsWritten ? ", rows were written" : "", verdict.check(goal.met(), goal.name));
    }
    return verdict.finish();
}
