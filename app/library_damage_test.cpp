// A library file with damaged pages, as a failing disk or a crash leaves one: a real file of 20,000
// games with pages in its middle overwritten by garbage, with the first page of its games table
// overwritten (every row is still on its page, but the table no longer leads to any), or cut to
// half its size. The start-up load tells the user in a message that must be closed and names the
// file, nothing is written to the file meanwhile, and "Rebuild Library" saves every game that can
// still be read into a new file, keeps the damaged one beside it and says how many games were
// saved, and how many the file seemed to hold.
#include "app/library_damage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <random>

#include "app/ui/messages.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/status.h"
#include "foundation/task_queue.h"
#include "library/model/library_load.h"
#include "library/model/test_support/damaged_library.h"
#include "library/model/test_support/immutable_file.h"
#include "library/model/test_support/killed_rebuild.h"
#include "library/model/test_support/seed.h"
#include "testing/small_volume.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

constexpr int kGames = 20000;
constexpr size_t kPage = 4096;

Game gameNumber(int i) {
    Game game;
    game.id = "game-" + std::to_string(i);
    game.title = "A game title long enough to fill pages " + std::to_string(i);
    game.emulatorIDString = "snes";
    game.romPath = "/media/games/snes/" + game.title + ".sfc";
    game.coverImageOptions = {"https://covers.example.invalid/" + std::to_string(i) + ".png"};
    game.sortOrder = i;
    return game;
}

// The rows of a table as the file holds them, by id.
std::map<std::string, std::string> rowsOf(const std::string& path, const char* table) {
    std::map<std::string, std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, (std::string("SELECT id, json FROM ") + table).c_str(), -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            rows[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

class DamagedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        assertUiThread();
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
        ui::runMainThreadTasks();
        // Written as one batch, as a scan writes a library this size.
        Store writer;
        std::string error;
        ASSERT_TRUE(writer.open(library, error)) << error;
        ASSERT_TRUE(writer.batch([&] {
            test::seed(writer, Emulator{.id = "snes", .name = "Super Nintendo"});
            for (int i = 0; i < kGames; ++i) test::seed(writer, gameNumber(i));
        }));
        writer.close();
        ASSERT_FALSE(fs::exists(library + "-wal")) << "the whole library is in its file";
        original = rowsOf(library, "games");
        ASSERT_EQ(original.size(), static_cast<size_t>(kGames));
    }

    // Garbage over a few runs of pages in the middle of the file.
    void damagePages() {
        std::string bytes;
        ASSERT_TRUE(readFile(library, bytes));
        test::overwriteMiddlePages(bytes);
        test::writeTestFile(library, bytes);
        damaged = bytes;
    }

    // Garbage over the first page of the games table: the page every row of it is reached from.
    void damageGamesRoot() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(library.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'games'", -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        const size_t root = static_cast<size_t>(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
        std::string bytes;
        ASSERT_TRUE(readFile(library, bytes));
        overwrite(bytes, root);
        test::writeTestFile(library, bytes);
        damaged = bytes;
    }

    // The file cut to half its size, as a copy that stopped or a full disk leaves it.
    void cutInHalf() {
        std::string bytes;
        ASSERT_TRUE(readFile(library, bytes));
        bytes.resize(bytes.size() / kPage / 2 * kPage);
        test::writeTestFile(library, bytes);
        damaged = bytes;
    }

    void overwrite(std::string& bytes, size_t page) {
        for (size_t i = 0; i < kPage; ++i) bytes[(page - 1) * kPage + i] = static_cast<char>(random());
    }

    void TearDown() override {
        assertUiThread();
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
    }

    // Runs what the UI thread has been handed, until a message is queued.
    const ui::Message& nextMessage() {
        assertUiThread();
        while (ui::queuedMessages().empty() && ui::waitForMainThreadTasks(std::chrono::seconds(60))) {
            ui::runMainThreadTasks();
        }
        EXPECT_FALSE(ui::queuedMessages().empty());
        return ui::queuedMessages().front();
    }

    test::TempDir dir{"quarn-damaged-library"};
    std::string library = dir.file("GameLibrary.db");
    std::map<std::string, std::string> original;
    std::string damaged;
    std::mt19937 random{61};
    Store store;
};

enum class Damage { MiddlePages, GamesRoot, CutInHalf };

class DamagedLibraryOfEachKind : public DamagedLibrary, public ::testing::WithParamInterface<Damage> {};

std::string damageName(const ::testing::TestParamInfo<Damage>& info) {
    switch (info.param) {
        case Damage::MiddlePages:
            return "MiddlePages";
        case Damage::GamesRoot:
            return "GamesRoot";
        case Damage::CutInHalf:
            return "CutInHalf";
    }
    return "";
}

TEST_P(DamagedLibraryOfEachKind, IsToldKeptAsItIsAndRebuiltWithEveryRowThatCanBeRead) {
    assertUiThread();
    const Damage damage = GetParam();
    switch (damage) {
        case Damage::MiddlePages:
            damagePages();
            break;
        case Damage::GamesRoot:
            damageGamesRoot();
            break;
        case Damage::CutInHalf:
            cutInHalf();
            break;
    }
    LibraryError error;
    ASSERT_TRUE(store.open(library, error, Store::Load::Later)) << error.text();
    watchLibraryDamage(store);
    bool afterLoadRan = false;
    ASSERT_TRUE(startLibraryLoad(store, [&] { afterLoadRan = true; }).waitFor(std::chrono::seconds(60)));
    EXPECT_FALSE(afterLoadRan) << "start-up's changes are not made to a damaged library";

    size_t gamesRead = 0;
    {
        StoreLock lock(store.mutex);
        ASSERT_TRUE(store.damage().has_value());
        gamesRead = store.games.size();
        // Every game a page could be read for, not only those before the first damaged page.
        if (damage == Damage::MiddlePages) EXPECT_GT(gamesRead, static_cast<size_t>(kGames) * 9 / 10);
        if (damage == Damage::CutInHalf) EXPECT_GT(gamesRead, static_cast<size_t>(kGames) * 4 / 10);
        for (const Game& game : store.games) EXPECT_EQ(game, gameNumber(game.sortOrder)) << game.id;
    }
    const ui::Message& told = nextMessage();
    EXPECT_EQ(told.title, "Library file damaged");
    EXPECT_EQ(told.buttonLabel, "Rebuild Library");
    const std::string& body = told.body;
    EXPECT_EQ(body.rfind("The library file is damaged", 0), 0u) << "the plain explanation first:\n" << body;
    EXPECT_NE(body.find("could read only " + std::to_string(gamesRead) + " games"), std::string::npos) << body;
    EXPECT_NE(body.find("\n" + library + "\n"), std::string::npos) << "the file is named:\n" << body;
    EXPECT_NE(body.find("keeps the damaged file beside it"), std::string::npos) << body;
    const size_t sqliteWords = body.find("SQLite: database disk image is malformed");
    EXPECT_NE(sqliteWords, std::string::npos) << body;
    EXPECT_EQ(body.find('\n', sqliteWords), std::string::npos) << "SQLite's words come last:\n" << body;

    // Until the user chooses, every write is refused and says why in the library's own words (SQLite's
    // were in the message); the file stays as it was.
    Game changed = gameNumber(0);
    changed.title = "Changed";
    EXPECT_FALSE(store.upsertGame(changed));
    EXPECT_FALSE(store.batch([&] { store.deleteGame("game-1"); }));
    bool toldWhy = false;
    for (const StatusMessage& line : recentStatus()) {
        toldWhy = toldWhy || line.text.find("the library file is damaged") != std::string::npos;
        EXPECT_EQ(line.text.find("SQLite"), std::string::npos) << line.text;
    }
    EXPECT_TRUE(toldWhy);
    std::string now;
    ASSERT_TRUE(readFile(library, now));
    EXPECT_TRUE(now == damaged) << "the damaged file is not written";

    test::writeTestFile(library + ".rebuilding", "what a rebuild cut short left");
    ui::answerFrontMessage(ui::MessageAnswer::Action);
    const ui::Message& rebuilt = nextMessage();
    ASSERT_EQ(rebuilt.title, "Library rebuilt") << rebuilt.body;

    // The new file holds every game that could be read, each exactly as it was written: every
    // game of the file when only the table's first page was lost, about half of them when half
    // the file is gone; and the message says what the file seemed to hold.
    const std::map<std::string, std::string> saved = rowsOf(library, "games");
    EXPECT_NE(rebuilt.body.find("Quarn saved " + std::to_string(saved.size()) + " games"), std::string::npos)
        << rebuilt.body;
    EXPECT_GE(saved.size(), gamesRead);
    for (const auto& [id, row] : saved) EXPECT_EQ(row, original.at(id)) << id;
    EXPECT_EQ(rowsOf(library, "emulators").count("snes"), 1u);
    switch (damage) {
        case Damage::MiddlePages: {
            // What the file's index of ids still lists: all but the few ids its lost pages held.
            const size_t at = rebuilt.body.find("seemed to hold ");
            ASSERT_NE(at, std::string::npos) << rebuilt.body;
            const size_t held = std::stoul(rebuilt.body.substr(at + 15));
            EXPECT_GT(held, saved.size());
            EXPECT_LE(held, static_cast<size_t>(kGames));
            EXPECT_NE(rebuilt.body.find(" games; the other " + std::to_string(held - saved.size()) + " could not be read"),
                      std::string::npos)
                << rebuilt.body;
            break;
        }
        case Damage::GamesRoot:
            EXPECT_EQ(saved.size(), static_cast<size_t>(kGames));
            EXPECT_EQ(rebuilt.body.find("could not be read"), std::string::npos) << rebuilt.body;
            break;
        case Damage::CutInHalf:
            EXPECT_GT(saved.size(), static_cast<size_t>(kGames) * 4 / 10);
            EXPECT_NE(rebuilt.body.find("The damaged file ends early: "), std::string::npos) << rebuilt.body;
            // What the lost pages listed is lost with them: the count is only the least it held.
            if (rebuilt.body.find("seemed to hold") != std::string::npos) {
                EXPECT_NE(rebuilt.body.find("seemed to hold at least "), std::string::npos) << rebuilt.body;
            }
            break;
    }

    // The damaged file is kept beside it as it was, and named so in the message; nothing else is
    // left but the library's own files.
    std::string kept;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename();
        if (name.rfind("GameLibrary.damaged-", 0) == 0) {
            EXPECT_TRUE(kept.empty()) << name;
            kept = entry.path();
        } else {
            EXPECT_EQ(name.rfind("GameLibrary.db", 0), 0u) << name;
            EXPECT_NE(name, "GameLibrary.db.rebuilding");
        }
    }
    ASSERT_EQ(kept.substr(kept.size() - 3), ".db");
    EXPECT_NE(rebuilt.body.find(kept), std::string::npos) << rebuilt.body;
    std::string keptBytes;
    ASSERT_TRUE(readFile(kept, keptBytes));
    EXPECT_TRUE(keptBytes == damaged);

    // The library works on the new file.
    StoreLock lock(store.mutex);
    EXPECT_FALSE(store.damage().has_value());
    EXPECT_EQ(store.games.size(), saved.size());
    EXPECT_TRUE(store.upsertGame(changed));
    store.close();
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedLibraryOfEachKind,
                         ::testing::Values(Damage::MiddlePages, Damage::GamesRoot, Damage::CutInHalf), damageName);

// A library file left behind by a start as another user: the start says so in a message, and
// the library still shows.
TEST_F(DamagedLibrary, AFileQuarnMayNotWriteIsToldAtStart) {
    assertUiThread();
    if (!test::setImmutable(library, true)) GTEST_SKIP() << "this file system has no immutable flag";
    struct Mutable {
        const std::string& path;
        ~Mutable() { test::setImmutable(path, false); }
    } restore{library};
    LibraryError error;
    ASSERT_TRUE(store.open(library, error, Store::Load::Later)) << error.text();
    watchLibraryDamage(store);
    ASSERT_TRUE(startLibraryLoad(store, nullptr).waitFor(std::chrono::seconds(60)));
    const ui::Message& told = nextMessage();
    EXPECT_EQ(told.title, "Library file cannot be written");
    EXPECT_NE(told.body.find("\n" + library + "\n"), std::string::npos) << told.body;
    StoreLock lock(store.mutex);
    EXPECT_TRUE(store.readOnly());
    EXPECT_EQ(store.games.size(), static_cast<size_t>(kGames));
    store.close();
}

// A damaged library in a folder that cannot be written, as a rebuild killed midway leaves it when
// the system then mounts the drive read-only after disk errors: the message says so instead of
// offering a rebuild that could only fail, and File > Rebuild Library... brings the same message.
TEST(LibraryDamageMessage, AFolderThatCannotBeWrittenIsSaidInsteadOfARebuildButton) {
    assertUiThread();
    while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
    test::TempDir dir("quarn-read-only-library");
    test::SmallVolume volume(dir.file("volume"), 16 << 20);
    if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
    const std::string library = joinPath(dir.file("volume"), "GameLibrary.db");
    std::string why;
    ASSERT_TRUE(test::writeLibraryDamaged(library, 1000, test::FileDamage::MiddlePages, why)) << why;
    // The rebuild, killed at its first file call once its marker is written.
    const int status = test::rebuildKilledAt(library, 1, test::RebuildCalls::FromItsMarker);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(volume.makeReadOnly());

    // The next start.
    settleUnfinishedRebuild(library);
    Store store;
    LibraryError error;
    ASSERT_TRUE(store.open(library, error, Store::Load::Later)) << error.text();
    watchLibraryDamage(store);
    {
        // On this thread, which alone sees the volume.
        StoreLock lock(store.mutex);
        store.load();
        ASSERT_TRUE(store.damage().has_value());
    }
    for (int shown = 0; shown < 2; ++shown) {
        SCOPED_TRACE(shown == 0 ? "at the start" : "from File > Rebuild Library...");
        ui::runMainThreadTasks();
        ASSERT_FALSE(ui::queuedMessages().empty());
        const ui::Message& told = ui::queuedMessages().front();
        EXPECT_EQ(told.title, "Library file damaged");
        EXPECT_EQ(told.buttonLabel, "") << "a rebuild that cannot work is offered";
        EXPECT_NE(told.body.find("the folder that holds it cannot be written (its drive is mounted read-only)"),
                  std::string::npos)
            << told.body;
        ui::answerFrontMessage(ui::MessageAnswer::Cancel);
        EXPECT_TRUE(libraryRebuildOffered());
        offerLibraryRebuild();
    }
    while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
    StoreLock lock(store.mutex);
    store.close();
}

TEST(LibraryDamageText, RowsLeftOutOfTheNewFileAreSaid) {
    LibraryRebuild rebuilt;
    rebuilt.rebuilt = true;
    rebuilt.library = "/data/GameLibrary.db";
    rebuilt.damagedCopy = "/data/GameLibrary.damaged-20250101-120000.db";
    rebuilt.gamesSaved = rebuilt.gamesRead = 1999;
    rebuilt.entriesLeftOut = 1;
    const std::string text = libraryRebuiltText(rebuilt);
    EXPECT_NE(text.find("1 library entry was too damaged to read as an emulator, folder or game; only the damaged file "
                        "keeps it."),
              std::string::npos)
        << text;
}

TEST(LibraryDamageText, ThePlainExplanationComesFirstAndSqlitesWordsLast) {
    LibraryRebuild failed;
    failed.library = "/data/GameLibrary.db";
    failed.error = libraryError(SQLITE_FULL, "database or disk is full");
    EXPECT_EQ(libraryRebuiltText(failed),
              "Quarn could not rebuild the library: the drive that holds the library file is full.\n\nThe damaged "
              "library file is as it was, and Quarn still saves nothing into it:\n/data/GameLibrary.db\n\nSQLite: "
              "database or disk is full");
}

}  // namespace
}  // namespace qn
