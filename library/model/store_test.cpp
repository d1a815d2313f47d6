/*
 * Exercises the store against a real SQLite file in a temporary folder, so that each change can be
 * judged three ways: by the lists in memory, by the rows a second connection reads, and by what a
 * reopened store loads. The fixture opens a store before each test; tests then change records
 * singly or in batches and compare the result with disk. The store's mutex can be taken again by
 * the thread that holds it, so a test may hold a lock across upserts and batches. Pointers from
 * the lookups point into the store's own lists, so tests that use them hold that lock.
 */
#include "library/model/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "library/model/test_support/store_checks.h"
#include "library/model/test_support/test_printers.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

// Records with the fields a round trip should carry filled in beside those the test names.
Game gameRecord(Game game) {
    // Only empty or zero fields are filled in, so what a test names stays: id "G1" alone gives
    // "Title G1" and "/games/G1.rom". A test that needs a field empty has to clear it after this
    // call.
    if (game.title.empty()) game.title = "Title " + game.id;
    if (game.romPath.empty()) game.romPath = "/games/" + game.id + ".rom";
    if (game.dateAdded == 0) game.dateAdded = 1700000000.5;
    return game;
}

Emulator emulatorRecord(Emulator emulator) {
    if (emulator.name.empty()) emulator.name = "Emulator " + emulator.id;
    return emulator;
}

GameFolder folderRecord(GameFolder folder) {
    // Sort order and date stay at zero here, unlike the date of a game; the exact JSON text
    // expected in the schema test depends on that.
    if (folder.folderPath.empty()) folder.folderPath = "/games/" + folder.id;
    return folder;
}

// A connection of its own beside the store's, as another program would have.
struct Connection {
    sqlite3* db = nullptr;
    // The result of opening is not checked. SQLite usually hands back a handle even on failure,
    // and the destructor closes it either way, since closing a null handle does nothing.
    explicit Connection(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~Connection() { sqlite3_close_v2(db); }
    int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    // The first column of every row the query returns.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        // A query that fails to prepare leaves the statement null and gives an empty list, so a
        // mistyped query shows as a missing value, not as an error of its own.
        while (s && sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(s, 0);
            // SQLite's text pointer lasts until the next step or the finalize, so each value is
            // copied. A NULL column becomes "<null>" to keep it apart from an empty text.
            values.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        sqlite3_finalize(s);
        return values;
    }
};

// Gives each test its own folder, library file and opened store. The members' order matters: the
// path is made from the folder, and the store, declared last, is destroyed before the folder it
// has its file in.
class StoreTest : public ::testing::Test {
protected:
    test::TempDir dir{"quarn-store"};
    std::string path = dir.file("GameLibrary.db");
    Store store;

    void SetUp() override { openStore(store); }

    void openStore(Store& s) {
        std::string error;
        // A failed assertion here returns from this function alone. During SetUp that still keeps
        // the test body from running, but a test that calls it for a second store goes on after
        // the failure.
        ASSERT_TRUE(s.open(path, error)) << error;
    }

    static std::string newestStatus() {
        auto lines = recentStatus();
        return lines.empty() ? "" : lines.back().text;
    }
};

TEST_F(StoreTest, OpenCreatesTheSchemaAndReopeningLoadsWhatWasStored) {
    Connection c(path);
    EXPECT_EQ(c.column("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (std::vector<std::string>{"emulators", "folders", "games", "meta"}));
    EXPECT_EQ(c.column("SELECT key || '=' || value FROM meta"), (std::vector<std::string>{"schema=1"}));
    // The mode is asked through the second connection: write-ahead logging is recorded in the
    // file, so this shows more than the store's own setting.
    EXPECT_EQ(c.column("PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));

    ASSERT_TRUE(store.upsertEmulator(emulatorRecord({.id = "E1"})));
    ASSERT_TRUE(store.upsertFolder(folderRecord({.id = "F1", .emulatorID = "E1"})));
    Game g = gameRecord({.id = "G1", .emulatorIDString = "E1"});
    g.coverImageOptions = {"a", "b"};
    g.lastPlayed = 1700000001.25;
    ASSERT_TRUE(store.upsertGame(g));
    EXPECT_EQ(c.column("SELECT owner FROM folders"), (std::vector<std::string>{"E1"}));
    EXPECT_EQ(c.column("SELECT owner FROM games"), (std::vector<std::string>{"E1"}));
    EXPECT_EQ(c.column("SELECT owner FROM emulators"), (std::vector<std::string>{""}));
    // The whole text is compared, so a renamed, added or dropped field, or another number format,
    // fails here before it reaches libraries already on disk.
    EXPECT_EQ(c.column("SELECT json FROM folders"),
              (std::vector<std::string>{R"({"dateAdded":0.0,"emulatorID":"E1","folderPath":"/games/F1","id":"F1","sortOrder":0})"}));
    store.close();

    Store again;
    openStore(again);
    // A store starts at 1 and the load during open makes it 2. The first store's lists can still
    // be compared below because close leaves them in memory.
    EXPECT_EQ(again.changeCounter, 2u);
    EXPECT_EQ(again.emulators, store.emulators);
    EXPECT_EQ(again.folders, store.folders);
    ASSERT_EQ(again.games.size(), 1u);
    EXPECT_EQ(again.games[0], g);
    // Opening an existing library must not add a second schema row.
    EXPECT_EQ(c.column("SELECT count(*) FROM meta"), (std::vector<std::string>{"1"}));
}

TEST_F(StoreTest, OpenReportsFilesThatAreNoLibrary) {
    // The file is long enough to hold a database header but starts with the wrong bytes, so SQLite
    // refuses it when it reads the file, not when it creates the handle.
    test::writeTestFile(dir.file("junk.db"), std::string(4096, 'x'));
    Store s;
    std::string error;
    EXPECT_FALSE(s.open(dir.file("junk.db"), error));
    EXPECT_NE(error.find("not a database"), std::string::npos) << error;
    EXPECT_EQ(s.db, nullptr);

    EXPECT_FALSE(s.open(dir.file("no/such/folder/GameLibrary.db"), error));
    EXPECT_FALSE(error.empty());
    // The handle SQLite hands back is closed: the store is without a database, as before any open.
    EXPECT_EQ(s.db, nullptr);
    // Without a database writeRow and deleteRow report success, so changes to the lists go on
    // working in memory.
    EXPECT_TRUE(s.upsertGame(gameRecord({.id = "kept-in-memory"})));
    s.close();
}

TEST_F(StoreTest, ReadingWithoutTheLockBreaksTheContract) {
    // The threadsafe style runs the test anew in a fresh process for the death check, which
    // matters because the dying statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { store.findGame("G"); }).join(), "broken contract \"caller holds the store lock\"");
    // The lock knows its holder through every way of taking it, nesting included.
    EXPECT_FALSE(store.mutex.heldByThisThread());
    {
        // The lock is first taken by trying, then again by nesting. Leaving the inner scope must
        // not clear the holder, which the check after it shows; only leaving the outer one does.
        StoreLock tried(store.mutex, std::try_to_lock);
        ASSERT_TRUE(tried.ownsLock());
        {
            StoreLock nested(store.mutex);
            EXPECT_EQ(store.findGame("G"), nullptr);
        }
        EXPECT_TRUE(store.mutex.heldByThisThread());
        // Starts as true so that the check fails if the worker never stores its answer. The join
        // comes before the read, so the plain bool is not shared between running threads.
        bool heldByWorker = true;
        std::thread([&] { heldByWorker = store.mutex.heldByThisThread(); }).join();
        EXPECT_FALSE(heldByWorker);
    }
    EXPECT_FALSE(store.mutex.heldByThisThread());
}

TEST_F(StoreTest, ARefusedWriteAheadLogIsNoticed) {
    struct Case {
        const char* what;
        std::string path;
        bool busy;  // another connection is inside a read transaction of the file
        std::string mode;
    };
    const Case cases[] = {
        {"a file", dir.file("wal.db"), false, "wal"},
        {"a database in memory", ":memory:", false, "memory"},
        {"a file another program is reading", dir.file("busy.db"), true, ""},
    };
    for (const Case& c : cases) {
        // Every connection to ":memory:" has a database of its own, so in that case the table made
        // here is not in the database opened below.
        Connection other(c.path);
        other.exec("CREATE TABLE t (x); INSERT INTO t VALUES (1)");
        if (c.busy) {
            // BEGIN alone takes no lock. The SELECT takes the read lock, and the open transaction
            // holds it after the statement is finalized, which keeps the other connection from
            // changing the journal mode.
            other.exec("BEGIN");
            other.column("SELECT x FROM t");
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(c.path.c_str(), &db), SQLITE_OK) << c.what;
        // The mode returned is the one really in force: "memory" for a database that cannot have
        // the log, and an empty text when the switch was refused because the file is in use.
        EXPECT_EQ(useWriteAheadLog(db), c.mode) << c.what;
        sqlite3_close_v2(db);
    }
    // The store works on without it, and the log says so.
    Store inMemory;
    std::string error;
    ASSERT_TRUE(inMemory.open(":memory:", error)) << error;
    EXPECT_TRUE(inMemory.upsertGame(gameRecord({.id = "G"})));
    std::string logged;
    ASSERT_TRUE(readFile(logFilePath(), logged));
    EXPECT_NE(logged.find("The library database runs without its write-ahead log (journal mode \"memory\"): :memory:"),
              std::string::npos)
        << logged;
}

TEST_F(StoreTest, ChangesAreVisibleAfterReopen) {
    ASSERT_TRUE(store.upsertEmulator(emulatorRecord({.id = "E1"})));
    ASSERT_TRUE(store.upsertEmulator(emulatorRecord({.id = "E2"})));
    ASSERT_TRUE(store.upsertFolder(folderRecord({.id = "F1", .emulatorID = "E1"})));
    ASSERT_TRUE(store.upsertFolder(folderRecord({.id = "F2", .emulatorID = "E2"})));
    for (const char* id : {"G1", "G2", "G3"}) {
        ASSERT_TRUE(store.upsertGame(gameRecord({.id = id, .emulatorIDString = "E1"})));
    }
    {
        StoreLock lock(store.mutex);
        // The pointer leads into the store's list, so the title changes in memory at once; the
        // upsert is what brings the change to disk. The lock is held over both, so no other thread
        // sees the one without the other.
        Game* g2 = store.findGame("G2");
        ASSERT_NE(g2, nullptr);
        g2->title = "Changed in place";
        ASSERT_TRUE(store.upsertGame(*g2));
    }
    ASSERT_TRUE(store.deleteGame("G1"));
    ASSERT_TRUE(store.deleteFolder("F2"));
    ASSERT_TRUE(store.deleteEmulator("E2"));
    test::expectMatchesDisk(store);

    Store again;
    openStore(again);
    // G1 is gone, and the rewritten G2 still comes before G3: writeRow updates a row where it
    // stands, and a delete followed by an insert would have moved G2 to the end.
    ASSERT_EQ(again.games.size(), 2u);
    EXPECT_EQ(again.games[0].title, "Changed in place");
    EXPECT_EQ(again.games[1].id, "G3");
    ASSERT_EQ(again.folders.size(), 1u);
    ASSERT_EQ(again.emulators.size(), 1u);
    EXPECT_EQ(again.emulators[0].id, "E1");
}

// Values kept beside the lists come back byte for byte after a reopen, and one written in a batch
// that fails is not kept. They are no change of the lists.
TEST_F(StoreTest, ValuesRoundTripAndFollowTheirBatch) {
    StoreLock lock(store.mutex);
    auto read = [&](Store& from, const std::string& key) {
        std::optional<std::string> value;
        // The callback gets a view of the bytes, so they are copied out before it returns. If the
        // key is not there the callback does not run, and the optional stays empty.
        from.readValue(key, [&](std::string_view bytes) { value.emplace(bytes); });
        return value;
    };
    // The explicit length of 4 keeps the zero byte and what follows it; without it the text would
    // end after "a". With the 1048576 letters added, the value has 1048580 bytes, one of them not
    // valid UTF-8.
    const std::string bytes = std::string("a\0b\xff", 4) + std::string(1 << 20, 'x');
    const uint64_t counter = store.changeCounter;
    EXPECT_EQ(read(store, "k"), std::nullopt);
    ASSERT_TRUE(store.writeValue("k", bytes));
    ASSERT_TRUE(store.writeValue("empty", ""));
    EXPECT_EQ(store.changeCounter, counter);
    EXPECT_THROW(store.batch([&] {
        store.writeValue("k", "replaced");
        store.writeValue("other", "kept?");
        throw std::runtime_error("interrupted");
    }),
                 std::runtime_error);
    // Reopening makes the reads below come from the file. "k" must still hold its first bytes,
    // since the batch that replaced it was rolled back.
    store.close();
    openStore(store);
    EXPECT_EQ(read(store, "k"), bytes);
    // A stored empty value is told apart from a missing one: the callback runs with no bytes here,
    // and does not run for "other".
    EXPECT_EQ(read(store, "empty"), "");
    EXPECT_EQ(read(store, "other"), std::nullopt);
}

TEST_F(StoreTest, ChangeCounterCountsLoadsAndEveryChange) {
    Store fresh;
    EXPECT_EQ(fresh.changeCounter, 1u);
    EXPECT_EQ(store.changeCounter, 2u);
    store.upsertEmulator(emulatorRecord({.id = "E1"}));
    store.upsertFolder(folderRecord({.id = "F1", .emulatorID = "E1"}));
    store.upsertFolder(folderRecord({.id = "F2", .emulatorID = "E1"}));
    store.upsertGame(gameRecord({.id = "G1", .emulatorIDString = "E1"}));
    store.upsertGame(gameRecord({.id = "G2", .emulatorIDString = "E1"}));
    // The load in open left the counter at 2, and the five upserts add one each. A batch adds
    // nothing of its own, so the empty one leaves 7.
    EXPECT_EQ(store.changeCounter, 7u);
    store.batch([] {});
    EXPECT_EQ(store.changeCounter, 7u);
    // The rows are the emulator, its two folders and the two games that lose their owner. Readers
    // see them as one step, from 7 to 8.
    store.deleteEmulator("E1");  // five rows, one change
    EXPECT_EQ(store.changeCounter, 8u);
    // Deleting an id that is not there still counts as a change, so a higher counter does not
    // prove that the lists differ.
    store.deleteGame("nothing");
    EXPECT_EQ(store.changeCounter, 9u);
}

TEST_F(StoreTest, GameChangesSinceACounterAreNamedAndAnythingElseIsNot) {
    using Ids = std::vector<std::string>;
    StoreLock lock(store.mutex);
    const uint64_t start = store.changeCounter;
    EXPECT_EQ(store.gamesChangedSince(start), Ids{});
    store.upsertGame(gameRecord({.id = "G1"}));
    store.upsertGame(gameRecord({.id = "G2"}));
    Game* g1 = store.findGame("G1");
    g1->title = "Changed in place";
    store.upsertGame(*g1);
    store.deleteGame("G2");
    store.deleteGame("not there");
    // Changes are named in order and with repeats, one for each step of the counter, even for the
    // delete that found nothing. From start + 3 the first three are left out, which leaves "G2"
    // and "not there".
    EXPECT_EQ(store.gamesChangedSince(start), (Ids{"G1", "G2", "G1", "G2", "not there"}));
    EXPECT_EQ(store.gamesChangedSince(start + 3), (Ids{"G2", "not there"}));
    // An empty list means that no game changed; no list at all means that the store cannot tell,
    // and the caller has to read everything again. Callers must keep the two apart.
    EXPECT_EQ(store.gamesChangedSince(store.changeCounter), Ids{});
    EXPECT_FALSE(store.gamesChangedSince(store.changeCounter + 1)) << "a counter the store never had";

    const uint64_t beforeOthers = store.changeCounter;
    store.upsertEmulator(emulatorRecord({.id = "E1"}));
    // An emulator or folder change empties the journal and moves its start to the present counter.
    // Counters before that get no answer, even those taken after the last game change.
    EXPECT_FALSE(store.gamesChangedSince(start)) << "an emulator change is not a game change";
    EXPECT_FALSE(store.gamesChangedSince(beforeOthers));
    uint64_t since = store.changeCounter;
    store.upsertGame(gameRecord({.id = "G3"}));
    // The counter was read right after the emulator change, where the journal now starts, so game
    // changes from there on can be named again.
    EXPECT_EQ(store.gamesChangedSince(since), Ids{"G3"});
    store.upsertFolder(folderRecord({.id = "F1", .emulatorID = "E1"}));
    EXPECT_FALSE(store.gamesChangedSince(since));

    since = store.changeCounter;
    Game* g3 = store.findGame("G3");
    g3->id = "G4";  // a new id given in place: the old one goes away unnamed
    store.upsertGame(*g3);
    // Naming G4 alone would leave a view still showing G3, so the store gives no list.
    EXPECT_FALSE(store.gamesChangedSince(since));
    since = store.changeCounter;
    store.load();
    EXPECT_FALSE(store.gamesChangedSince(since));

    // A view that far behind builds itself anew; changes after the flood are named again.
    since = store.changeCounter;
    store.batch([&] {
        // The 5000 upserts go past the journal's limit. gameChanged then drops the entries and,
        // while the batch runs, moves the journal's start along with each further change, so the
        // counter taken before the batch falls behind it.
        for (int i = 0; i < 5000; ++i) store.upsertGame(gameRecord({.id = "M" + std::to_string(i)}));
    });
    EXPECT_FALSE(store.gamesChangedSince(since));
    since = store.changeCounter;
    store.deleteGame("M1");
    // This holds only if the journal records again once the batch has ended: a journal still
    // paused would drop this change instead of naming it.
    EXPECT_EQ(store.gamesChangedSince(since), Ids{"M1"});
}

TEST_F(StoreTest, ALoadStoppedPartWayKeepsTheListsAsTheyWere) {
    StoreLock lock(store.mutex);
    store.upsertEmulator(emulatorRecord({.id = "E1"}));
    store.batch([&] {
        for (int i = 0; i < 300; ++i) {
            store.upsertGame(gameRecord({.id = "old" + std::to_string(i), .emulatorIDString = "E1"}));
        }
    });
    {
        // The inner scope ends the second writer before the load. The first store does not know of
        // the new rows, so a load that published its lists too early would show some of them.
        Store other;  // another writer adds as many again
        openStore(other);
        StoreLock otherLock(other.mutex);
        other.batch([&] {
            for (int i = 0; i < 300; ++i) {
                other.upsertGame(gameRecord({.id = "new" + std::to_string(i), .emulatorIDString = "E1"}));
            }
        });
    }
    const std::vector<Game> before = store.games;
    const uint64_t counter = store.changeCounter;
    int rows = 0;
    // The callback stops the load by returning true, at its 451st call. By then all 300 old games
    // and part of the new ones have been read, so the half-read list would differ from the present
    // one.
    EXPECT_FALSE(store.load([&] { return ++rows > 450; }));  // in the middle of the games
    EXPECT_EQ(store.games, before);
    EXPECT_EQ(store.emulators.size(), 1u);
    // The counter must stand still as well, or views would rebuild for a load that changed
    // nothing.
    EXPECT_EQ(store.changeCounter, counter);
    EXPECT_NE(store.findGame("old7"), nullptr);
    EXPECT_EQ(store.findGame("new7"), nullptr);

    EXPECT_TRUE(store.load([] { return false; }));
    EXPECT_EQ(store.games.size(), 600u);
    EXPECT_NE(store.findGame("new7"), nullptr);
}

TEST_F(StoreTest, NestedBatchesSendOneBeginAndOneCommit) {
    std::vector<std::string> statements;
    sqlite3_trace_v2(
        store.db, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            // The expanded text is allocated by SQLite and must be released with sqlite3_free. It
            // can be null when memory runs out, hence the empty text in its place.
            char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
            std::string text = sql ? sql : "";
            sqlite3_free(sql);
            // Exact comparison drops the row statements and leaves only the ones that open and end
            // a transaction.
            if (text == "BEGIN" || text == "COMMIT" || text == "ROLLBACK")
                static_cast<std::vector<std::string>*>(context)->push_back(text);
            return 0;
        },
        &statements);

    EXPECT_TRUE(store.batch([&] {
        store.upsertGame(gameRecord({.id = "A"}));
        store.batch([&] { store.upsertGame(gameRecord({.id = "B"})); });
        // The inner batch has ended and the outer one still runs: ending an inner batch lowers the
        // depth without committing.
        EXPECT_EQ(store.transactionDepth, 1);
    }));
    EXPECT_EQ(statements, (std::vector<std::string>{"BEGIN", "COMMIT"}));

    // A callable that throws: nothing it wrote is kept, the exception reaches the caller and
    // the store is usable from any thread afterwards.
    statements.clear();
    EXPECT_THROW(store.batch([&] {
        store.upsertGame(gameRecord({.id = "C"}));
        store.batch([] { throw std::runtime_error("scan failed"); });
    }),
                 std::runtime_error);
    EXPECT_EQ(statements, (std::vector<std::string>{"BEGIN", "ROLLBACK"}));
    // Only A and B are left: the rollback takes C out of the list in memory as well as out of the
    // file.
    EXPECT_EQ(store.games.size(), 2u);
    // An inner batch left by an exception fails its outer batch, even when the outer one goes on.
    statements.clear();
    EXPECT_FALSE(store.batch([&] {
        store.upsertGame(gameRecord({.id = "D"}));
        try {
            store.batch([] { throw std::runtime_error("one game failed"); });
        } catch (const std::runtime_error&) {
        }
        // The batch has already failed, so further writes are refused at once. Catching the inner
        // exception does not make the batch good again, and its text becomes the reason in the
        // status line.
        EXPECT_FALSE(store.upsertGame(gameRecord({.id = "E"})));
    }));
    EXPECT_EQ(statements, (std::vector<std::string>{"BEGIN", "ROLLBACK"}));
    EXPECT_NE(newestStatus().find("one game failed"), std::string::npos) << newestStatus();
    EXPECT_EQ(store.transactionDepth, 0);
    // Tried from another thread because this one could take the mutex again even if a batch had
    // left it locked. It is released in the thread that took it.
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    const bool free = store.mutex.try_lock();
                    if (free) store.mutex.unlock();
                    return free;
                }).get());
    // An empty function throws when it is called, after the batch has begun; the depth must come
    // back to 0 here too, or later single writes would count as part of a batch.
    EXPECT_THROW(store.batch(std::function<void()>()), std::bad_function_call);
    EXPECT_EQ(store.transactionDepth, 0);
    test::expectMatchesDisk(store);
    EXPECT_EQ(store.games.size(), 2u);
    // The trace writes into a local list, while the store lives until the fixture is destroyed, so
    // it has to be taken off before the test returns.
    sqlite3_trace_v2(store.db, 0, nullptr, nullptr);
}

TEST_F(StoreTest, DeletingAnEmulatorRemovesItsFoldersAndDetachesItsGames) {
    store.upsertEmulator(emulatorRecord({.id = "EMU-A"}));
    store.upsertEmulator(emulatorRecord({.id = "EMU-B"}));
    store.upsertFolder(folderRecord({.id = "F1", .emulatorID = "EMU-A"}));
    // The folder spells its owner in another letter case. Ids of emulators are matched without
    // regard to case, so F2 must go with F1.
    store.upsertFolder(folderRecord({.id = "F2", .emulatorID = "emu-a"}));
    store.upsertFolder(folderRecord({.id = "F3", .emulatorID = "EMU-B"}));
    Game both = gameRecord({.id = "G1", .emulatorIDString = "EMU-A"});
    both.launchEmulatorIDString = "emu-a";
    Game launchOnly = gameRecord({.id = "G2", .emulatorIDString = "EMU-B"});
    launchOnly.launchEmulatorIDString = "EMU-A";
    Game other = gameRecord({.id = "G3", .emulatorIDString = "EMU-B"});
    store.upsertGame(both);
    store.upsertGame(launchOnly);
    store.upsertGame(other);

    ASSERT_TRUE(store.deleteEmulator("EMU-A"));
    ASSERT_EQ(store.emulators.size(), 1u);
    EXPECT_EQ(store.emulators[0].id, "EMU-B");
    ASSERT_EQ(store.folders.size(), 1u);
    EXPECT_EQ(store.folders[0].id, "F3");
    ASSERT_EQ(store.games.size(), 3u);
    // The two links are cleared each on its own: G1 loses both, G2 keeps EMU-B as its emulator and
    // loses just the launch link.
    EXPECT_EQ(store.games[0].emulatorIDString, "");
    EXPECT_EQ(store.games[0].launchEmulatorIDString, "");
    EXPECT_EQ(store.games[1].emulatorIDString, "EMU-B");
    EXPECT_EQ(store.games[1].launchEmulatorIDString, "");
    EXPECT_EQ(store.games[2], other);

    Connection c(path);
    // The owner column repeats the game's emulator id, so detaching a game has to rewrite its row;
    // a change in the list alone would leave EMU-A here.
    EXPECT_EQ(c.column("SELECT owner FROM games ORDER BY id"), (std::vector<std::string>{"", "EMU-B", "EMU-B"}));
    EXPECT_EQ(c.column("SELECT id FROM folders"), (std::vector<std::string>{"F3"}));
    test::expectMatchesDisk(store);
}

TEST_F(StoreTest, LookupsAndNextSortOrder) {
    store.upsertEmulator(emulatorRecord({.id = "Emu-Case"}));
    store.upsertGame(gameRecord({.id = "Game-Case"}));
    StoreLock lock(store.mutex);
    EXPECT_EQ(store.findEmulator("EMU-CASE"), &store.emulators[0]);
    EXPECT_EQ(store.findGame("GAME-CASE"), nullptr);
    EXPECT_EQ(store.findGame("Game-Case"), &store.games[0]);
    EXPECT_EQ(store.findGame("missing"), nullptr);

    // An emulator with an empty id is never found; a game with an empty id is.
    store.upsertEmulator(emulatorRecord({.id = ""}));
    store.upsertEmulator(emulatorRecord({.id = ""}));
    // Emu-Case and the two without an id. As an empty id matches no emulator, the second upsert
    // cannot find the first and appends.
    EXPECT_EQ(store.emulators.size(), 3u);  // an empty id appends every time
    EXPECT_EQ(store.findEmulator(""), nullptr);
    store.upsertGame(gameRecord({.id = ""}));
    EXPECT_EQ(store.findGame(""), &store.games[1]);

    struct Case {
        std::vector<int> orders;
        int expected;
    };
    // The next order is one more than the highest: 7 gives 8, 0 gives 1 and -1 gives 0. With no
    // games it is 0.
    for (const Case& c : {Case{{}, 0}, Case{{-5, -1}, 0}, Case{{3, 7, 2}, 8}, Case{{0}, 1}}) {
        // This store is not opened, so its records live in memory alone and each case starts from
        // an empty list.
        Store s;
        StoreLock sLock(s.mutex);
        for (size_t i = 0; i < c.orders.size(); ++i) {
            s.upsertGame(gameRecord({.id = "G" + std::to_string(i), .sortOrder = c.orders[i]}));
        }
        EXPECT_EQ(s.nextGameSortOrder(), c.expected);
    }
}

TEST_F(StoreTest, DisplayOrderOfFoldersAndEmulators) {
    StoreLock lock(store.mutex);
    store.upsertFolder(folderRecord({.id = "late-1", .emulatorID = "E", .sortOrder = 1, .dateAdded = 200}));
    store.upsertFolder(folderRecord({.id = "other", .emulatorID = "X"}));
    store.upsertFolder(folderRecord({.id = "early-1", .emulatorID = "e", .sortOrder = 1, .dateAdded = 100}));
    store.upsertFolder(folderRecord({.id = "zero-b", .emulatorID = "E", .dateAdded = 50}));
    store.upsertFolder(folderRecord({.id = "zero-a", .emulatorID = "E", .dateAdded = 50}));
    store.upsertFolder(folderRecord({.id = "minus", .emulatorID = "E", .sortOrder = -1, .dateAdded = 999}));
    std::vector<std::string> ids;
    for (auto* f : store.foldersOf("E")) ids.push_back(f->id);
    // The sort order decides first, so "minus" leads despite its late date; then the date, so
    // "early-1" comes before "late-1". The two equal ones keep the order they were added in, not
    // that of their ids. The owner "e" counts as "E", and "other" belongs to X.
    EXPECT_EQ(ids, (std::vector<std::string>{"minus", "zero-b", "zero-a", "early-1", "late-1"}));

    store.upsertEmulator(emulatorRecord({.id = "1", .name = "Emu 10"}));
    store.upsertEmulator(emulatorRecord({.id = "2", .name = "Emu 2"}));
    store.upsertEmulator(emulatorRecord({.id = "3", .name = "Last", .sortOrder = 5}));
    store.upsertEmulator(emulatorRecord({.id = "4", .name = "aaa"}));
    store.upsertEmulator(emulatorRecord({.id = "5", .name = "First", .sortOrder = -1}));
    store.upsertEmulator(emulatorRecord({.id = "6", .name = "emu 2"}));
    std::vector<std::string> names;
    for (auto* e : store.sortedEmulators()) names.push_back(e->name);
    // Between the orders -1 and 5 the names decide, without regard to letter case and with numbers
    // compared as numbers: 2 comes before 10. The names that differ in case alone keep the order
    // they were added in.
    EXPECT_EQ(names, (std::vector<std::string>{"First", "aaa", "Emu 2", "emu 2", "Emu 10", "Last"}));
}

TEST_F(StoreTest, UpsertsReplaceWhereTheRecordStandsOrAppend) {
    for (const char* id : {"A", "B", "C"}) store.upsertGame(gameRecord({.id = id}));
    const Game* before = &store.games[1];
    Game copy = gameRecord({.id = "B"});
    copy.title = "New B";
    store.upsertGame(copy);
    EXPECT_EQ(store.games.size(), 3u);
    // The record is replaced where it stands, so its address and its place in the list stay the
    // same.
    EXPECT_EQ(&store.games[1], before);
    EXPECT_EQ(store.games[1].title, "New B");

    store.games[2].title = "Changed C";
    // The argument is the stored record itself, so the upsert must cope with a source and a target
    // that are one object.
    store.upsertGame(store.games[2]);
    EXPECT_EQ(store.games[2].title, "Changed C");
    EXPECT_EQ(store.games.size(), 3u);

    // A stored game given a new id in place moves to that id, without a second record.
    store.games[0].id = "A2";
    store.upsertGame(store.games[0]);
    EXPECT_EQ(store.games.size(), 3u);
    StoreLock lock(store.mutex);
    EXPECT_EQ(store.findGame("A2"), &store.games[0]);
    EXPECT_EQ(store.findGame("A"), nullptr);

    store.upsertFolder(folderRecord({.id = "F1", .emulatorID = "E"}));
    store.upsertFolder(folderRecord({.id = "F2", .emulatorID = "E"}));
    GameFolder f1 = folderRecord({.id = "F1", .emulatorID = "E", .sortOrder = 9});
    store.upsertFolder(f1);
    ASSERT_EQ(store.folders.size(), 2u);
    EXPECT_EQ(store.folders[0], f1);
    store.upsertFolder(folderRecord({.id = "F3", .emulatorID = "E"}));
    EXPECT_EQ(store.folders.back().id, "F3");

    store.upsertEmulator(emulatorRecord({.id = "emu"}));
    Emulator renamed = emulatorRecord({.id = "EMU", .name = "Renamed"});
    store.upsertEmulator(renamed);
    ASSERT_EQ(store.emulators.size(), 1u);
    EXPECT_EQ(store.emulators[0], renamed);  // the stored id takes the given letter case
}

TEST_F(StoreTest, EmulatorIdsInAnotherLetterCaseKeepOneRow) {
    store.upsertEmulator(emulatorRecord({.id = "emu"}));
    store.upsertEmulator(emulatorRecord({.id = "EMU", .name = "Renamed"}));
    ASSERT_EQ(store.emulators.size(), 1u);
    EXPECT_EQ(store.emulators[0].id, "EMU");
    // A row left under the old spelling would come back as a second emulator on the next load;
    // comparing with the disk would show it.
    test::expectMatchesDisk(store);

    store.upsertEmulator(emulatorRecord({.id = "other"}));
    store.deleteEmulator("OTHER");
    ASSERT_EQ(store.emulators.size(), 1u);
    test::expectMatchesDisk(store);
}

TEST_F(StoreTest, LookupsFollowDeletesAndAppends) {
    for (int i = 0; i < 50; ++i) store.upsertGame(gameRecord({.id = "G" + std::to_string(i)}));
    // Every third game goes, from G0 to G48, which shifts the ones behind it. A lookup that
    // trusted remembered positions would now return a neighbour or nothing.
    for (int i = 0; i < 50; i += 3) store.deleteGame("G" + std::to_string(i));
    store.upsertGame(gameRecord({.id = "NEW"}));
    StoreLock lock(store.mutex);
    for (int i = 0; i < 50; ++i) {
        const std::string id = "G" + std::to_string(i);
        Game* g = store.findGame(id);
        if (i % 3 == 0) {
            EXPECT_EQ(g, nullptr) << id;
        } else {
            ASSERT_NE(g, nullptr) << id;
            EXPECT_EQ(g->id, id);
        }
    }
    EXPECT_EQ(store.findGame("NEW"), &store.games.back());
    // Callers that edit the list directly still get the right answers.
    store.games.erase(store.games.begin());
    EXPECT_EQ(store.findGame("G1"), nullptr);
    EXPECT_EQ(store.findGame("G2"), &store.games[0]);

    // Emulators the same way, ignoring letter case.
    for (int i = 0; i < 30; ++i) store.upsertEmulator(emulatorRecord({.id = "Emu-" + std::to_string(i)}));
    for (int i = 0; i < 30; i += 3) store.deleteEmulator("EMU-" + std::to_string(i));
    // Emu-4 was not deleted, since 4 is no multiple of 3. The upsert replaces it and takes over
    // the new spelling, which is why the ids below are compared without regard to case.
    store.upsertEmulator(emulatorRecord({.id = "emu-4", .name = "Renamed"}));
    std::reverse(store.emulators.begin(), store.emulators.end());
    for (int i = 0; i < 30; ++i) {
        const Emulator* e = store.findEmulator("eMu-" + std::to_string(i));
        if (i % 3 == 0) {
            EXPECT_EQ(e, nullptr) << i;
        } else {
            ASSERT_NE(e, nullptr) << i;
            EXPECT_TRUE(equalsIgnoreCase(e->id, "emu-" + std::to_string(i))) << e->id;
        }
    }
    EXPECT_EQ(store.findEmulator("EMU-4")->name, "Renamed");
}

// Removing many games is one pass over the list, and lookups stay right afterwards.
// A batch writes the row of each game it adds once, as the game stands when the batch ends: a scan
// that adds a game and then links it into a disc set does not write it twice. Games it changes
// that were there before are written at once, as outside a batch.
TEST_F(StoreTest, ABatchWritesEachGameItAddsOnce) {
    store.upsertGame(gameRecord({.id = "old"}));
    struct Writes {
        int inserts = 0, updates = 0, deletes = 0;
    } writes;
    sqlite3_update_hook(
        store.db,
        [](void* context, int op, const char*, const char* table, sqlite3_int64) {
            // The hook reports row changes of other tables too; only those of the games count
            // here.
            if (std::string_view(table) != "games") return;
            Writes& w = *static_cast<Writes*>(context);
            ++(op == SQLITE_INSERT ? w.inserts : op == SQLITE_UPDATE ? w.updates : w.deletes);
        },
        &writes);
    EXPECT_TRUE(store.batch([&]() QN_REQUIRES(store.mutex) {
        Game old = gameRecord({.id = "old"});
        old.title = "Changed";
        // This write must come first. A game's row waits only once a write of the batch has gone
        // through, so without it A would be written at once and the count of inserts below would
        // not be 0.
        EXPECT_TRUE(store.upsertGame(old));
        EXPECT_EQ(writes.updates, 1);  // at once
        for (const char* id : {"A", "B", "C"}) EXPECT_TRUE(store.upsertGame(gameRecord({.id = id})));
        Game* b = store.findGame("B");
        b->discGroupIDString = "SET";
        b->discGroupOrder = 1;
        EXPECT_TRUE(store.upsertGame(*b));
        EXPECT_TRUE(store.deleteGame("C"));
        // Taking out a game that stands before the added ones moves them down by one, and the mark
        // where they begin must move with them: left at 1, it would skip A, which now stands at 0,
        // and A's row would be missing.
        EXPECT_TRUE(store.deleteGame("old"));  // a game before the added ones goes
        Game d = gameRecord({.id = "D"});
        EXPECT_TRUE(store.upsertGame(std::move(d)));
        EXPECT_EQ(writes.inserts, 0);
        // Refused at once, as a written row would be.
        Game bad = gameRecord({.id = "bad"});
        bad.title = "\xFF";
        // Although the row waits, its text is checked now. If it were not, the bad title would
        // turn up only at the end of the batch and cost all the other games their rows.
        EXPECT_THROW(store.upsertGame(bad), nlohmann::json::type_error);
        EXPECT_EQ(store.findGame("bad"), nullptr);
    }));
    EXPECT_EQ(writes.inserts, 3);  // A, B as it ended, D; never C
    // The one update is that of "old". Linking B into its set changed a game whose row was still
    // waiting, so it caused none.
    EXPECT_EQ(writes.updates, 1);
    // The hook counts into a local variable and must be gone before that ends.
    sqlite3_update_hook(store.db, nullptr, nullptr);
    StoreLock lock(store.mutex);
    ASSERT_EQ(store.games.size(), 3u);
    EXPECT_EQ(store.findGame("B")->discGroupOrder, 1);
    test::expectMatchesDisk(store);
}

TEST_F(StoreTest, ManyGamesAreRemovedTogether) {
    std::vector<std::string> gone;
    store.batch([&] {
        for (int i = 0; i < 3000; ++i) {
            store.upsertGame(gameRecord({.id = "G" + std::to_string(i)}));
            // Keeps the games whose number leaves 1 when divided by 3, from G1 to G2998: 1000 stay
            // and 2000 are named for deletion.
            if (i % 3 != 1) gone.push_back("G" + std::to_string(i));
        }
    });
    gone.push_back("G0");  // named twice
    gone.push_back("missing");
    // The repeated id and the unknown one must neither fail the call nor remove anything else. An
    // empty list is a success as well.
    EXPECT_TRUE(store.deleteGames(gone));
    EXPECT_TRUE(store.deleteGames({}));
    StoreLock lock(store.mutex);
    ASSERT_EQ(store.games.size(), 1000u);
    for (int i = 0; i < 3000; ++i) {
        const Game* g = store.findGame("G" + std::to_string(i));
        EXPECT_EQ(g != nullptr, i % 3 == 1) << i;
        if (g) {
            EXPECT_EQ(g->id, "G" + std::to_string(i));
        }
    }
    test::expectMatchesDisk(store);
}

// Another program (a backup, a database browser) may hold the library for a moment: the store
// waits for it instead of failing the write or the start.
TEST_F(StoreTest, ALockHeldForAMomentIsWaitedFor) {
    store.close();
    Connection other(path);
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    openStore(store);
    // The thread ends the transaction on a connection that this one uses again below, so it is
    // joined first.
    releaser.join();
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    std::thread again([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    // An expectation, not an assertion: leaving the test here with the thread not yet joined would
    // end the whole program.
    EXPECT_TRUE(store.upsertGame(gameRecord({.id = "waited"})));
    again.join();
    test::expectMatchesDisk(store);
}

TEST_F(StoreTest, AfterCloseChangesStayInMemoryOnly) {
    store.upsertGame(gameRecord({.id = "kept"}));
    store.close();
    const uint64_t counter = store.changeCounter;
    EXPECT_TRUE(store.upsertGame(gameRecord({.id = "memory-only"})));
    EXPECT_TRUE(store.batch([&] { store.deleteGame("kept"); }));
    // The upsert and the delete count one each, without a database too; the batch adds nothing.
    EXPECT_EQ(store.changeCounter, counter + 2);
    ASSERT_EQ(store.games.size(), 1u);
    Store again;
    openStore(again);
    ASSERT_EQ(again.games.size(), 1u);
    // The delete of "kept" came after close and touched the list alone, so the file still has the
    // game.
    EXPECT_EQ(again.games[0].id, "kept");
}

TEST_F(StoreTest, InvalidUtf8ChangesNothing) {
    store.upsertGame(gameRecord({.id = "G"}));
    Game bad = gameRecord({.id = "G"});
    bad.title = "\xFF\xFE";
    const uint64_t counter = store.changeCounter;
    EXPECT_ANY_THROW(store.upsertGame(bad));
    // The bad text belonged to a copy, and turning it into JSON throws before the list takes it,
    // so the stored game keeps its title.
    EXPECT_EQ(store.games[0].title, "Title G");
    store.games[0].title = "\xC0";
    // Here the bad text already stands in the list, so refusing it is not enough: the game must be
    // restored, or memory and file would differ.
    EXPECT_ANY_THROW(store.upsertGame(store.games[0]));
    EXPECT_EQ(store.games[0].title, "Title G");  // put back as the row has it
    // Whether putting the record back counts as a change is left open; the counter just must not
    // go back.
    EXPECT_GE(store.changeCounter, counter);
    test::expectMatchesDisk(store);
}

TEST_F(StoreTest, UnreadableRowsAreSkippedAndKept) {
    store.upsertGame(gameRecord({.id = "good-1"}));
    store.upsertGame(gameRecord({.id = "good-2"}));
    store.close();
    // Rows that are no JSON, no record, or a record with another id than its row: loading the
    // last two as games would give ghosts that no delete reaches.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"broken", "{\"id\":\"broken\","},
        {"comment", "{\"id\":\"comment\"} /* x */"},
        {"array", "[1,2]"},
        {"text", "\"a game\""},
        {"null", "null"},
        {"other-id", "{\"id\":\"someone-else\",\"title\":\"Ghost\"}"},
        {"no-id", "{\"title\":\"Ghost\"}"},
    };
    {
        Connection c(path);
        for (const auto& [id, json] : bad) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(c.db, "INSERT INTO games (id, owner, json) VALUES (?, '', ?)", -1, &s, nullptr);
            // SQLITE_TRANSIENT makes SQLite copy the text, so the statement does not depend on how
            // long the strings live.
            sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, json.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(s), SQLITE_DONE) << id;
            sqlite3_finalize(s);
        }
        ASSERT_EQ(c.exec("INSERT INTO emulators (id, owner, json) VALUES ('E1', '', '{\"id\":\"E2\"}')"), SQLITE_OK);
    }
    Store again;
    openStore(again);
    StoreLock lock(again.mutex);
    ASSERT_EQ(again.games.size(), 2u);
    EXPECT_EQ(again.games[0].id, "good-1");
    EXPECT_EQ(again.games[1].id, "good-2");
    EXPECT_TRUE(again.emulators.empty());
    // Seven of the rows are in the games table and one in the emulators table, whose record names
    // E2 under the id E1.
    EXPECT_NE(newestStatus().find("Skipped 8 unreadable library entries"), std::string::npos) << newestStatus();

    // Later writes leave the unreadable rows as they are.
    ASSERT_TRUE(again.upsertGame(gameRecord({.id = "good-3"})));
    ASSERT_TRUE(again.deleteGame("good-1"));
    again.close();
    Connection c(path);
    // Just good-1 has gone and good-3 has come. Skipped rows are not in the lists, so a store that
    // rewrote its tables from memory would lose them.
    EXPECT_EQ(c.column("SELECT id FROM games ORDER BY id"),
              (std::vector<std::string>{"array", "broken", "comment", "good-2", "good-3", "no-id", "null", "other-id",
                                        "text"}));
    EXPECT_EQ(c.column("SELECT json FROM games WHERE id = 'other-id'"),
              std::vector<std::string>{"{\"id\":\"someone-else\",\"title\":\"Ghost\"}"});
}

}  // namespace
}  // namespace qn
