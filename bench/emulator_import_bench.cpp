// Importing "ConfiguredEmulators.json" with 8,000 emulators (50 already configured, so some
// conflict) into a library, against the floor: the same file read and parsed with nlohmann-json and
// its elements written as rows in one transaction with plain SQLite. Goal: the import within 3
// times the floor. --quick: one run of 200 emulators, no goal.
#include <sqlite3.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "bench/timing.h"
#include "emulators/tab/emulator_import_export.h"
#include "foundation/ids.h"
#include "foundation/paths.h"
#include "library/model/store.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kImported = 8000;
constexpr int kConfigured = 50;
constexpr int kRuns = 3;

// Builds the array in memory and returns it indented by two spaces. Names run from "Emulator 0" up
// to the count less one, so no two elements share a name.
std::string fileText(int imported) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < imported; ++i) {
        // Each inner pair starts with a string, so nlohmann-json reads the braces as one object
        // with five keys, not as an array of arrays.
        list.push_back({{"name", "Emulator " + std::to_string(i)},
                        {"executablePath", "/usr/games/emulator-" + std::to_string(i)},
                        {"launchArgumentTemplate", "--fullscreen \"{ImagePath}\""},
                        {"supportedFileTypesCSV", "iso,bin,cue"},
                        {"coverAspectRatioRaw", "2:3"}});
    }
    return list.dump(2);
}

// Gives each run a database file of its own, so an import never meets the rows of the run before.
// The lock is released on return, before the import is timed.
void openFresh(qn::Store& store, const qn::test::TempDir& dir, int run) {
    std::string error;
    store.close();
    if (!store.open(dir.file("library-" + std::to_string(run) + ".db"), error)) std::fprintf(stderr, "%s\n", error.c_str());
    qn::StoreLock lock(store.mutex);
    store.batch([&] {
        for (int i = 0; i < kConfigured; ++i) {
            qn::Emulator e;
            e.id = qn::newGuid();
            // Steps of 97 spread the name clashes through the file: 0, 97, 194 up to 4753. With
            // 8,000 imported all 50 names occur in the file; with 200 only the first three do.
            e.name = "Emulator " + std::to_string(i * 97);
            store.upsertEmulator(e);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const int imported = quick ? 200 : kImported;
    const int runs = quick ? 1 : kRuns;
    qn::test::TempDir dir("quarn-import-bench");
    const std::string path = dir.file("ConfiguredEmulators.json");
    qn::writeFileAtomic(path, fileText(imported));
    qn::Store& store = qn::Store::instance();

    std::vector<double> floors, imports;
    for (int run = 0; run < runs; ++run) {
        // Closes the library of the previous run before the floor is timed.
        store.close();
        sqlite3* db = nullptr;
        sqlite3_open(dir.file("floor-" + std::to_string(run) + ".db").c_str(), &db);
        // Journal mode and table are set up outside the timed part, so the floor counts only
        // reading, parsing and writing rows.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE emulators (id TEXT PRIMARY KEY, owner TEXT, json TEXT)",
                     nullptr, nullptr, nullptr);
        floors.push_back(qn::bench::millisecondsOf([&] {
            std::string text;
            qn::readFile(path, text);
            const nlohmann::json list = nlohmann::json::parse(text);
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO emulators (id, owner, json) VALUES (?, '', ?)", -1, &insert, nullptr);
            // Without one transaction around the loop, SQLite would commit each insert by itself.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (const nlohmann::json& element : list) {
                const std::string id = qn::newGuid();
                const std::string row = element.dump();
                // SQLITE_TRANSIENT makes SQLite copy the text, since both strings end with this
                // pass of the loop.
                sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, row.data(), static_cast<int>(row.size()), SQLITE_TRANSIENT);
                sqlite3_step(insert);
                // A stepped statement must be reset before new values can be bound to it.
                sqlite3_reset(insert);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            // sqlite3_close refuses a connection that still has an unfinalized statement.
            sqlite3_finalize(insert);
        }));
        sqlite3_close(db);
        openFresh(store, dir, 2 * run + 1);
        imports.push_back(qn::bench::millisecondsOf([&] { qn::importConfiguredEmulatorsFrom(path); }));
    }
    store.close();
    const double floor = qn::bench::median(floors);
    const double import = qn::bench::median(imports);
    std::printf("import of %d emulators: %.0f ms (median of %d); floor (parse, rows in one SQLite transaction): %.0f ms\n",
                imported, import, runs, floor);
    qn::bench::Goals goals(quick);
    // The check compares the unrounded times, so a ratio of 3.004 prints as 3.00 and still misses
    // the goal.
    std::printf("ratio %.2f, goal <= 3.00: %s\n", import / floor, goals.check(import <= 3 * floor, "import <= 3x floor"));
    return goals.finish();
}
