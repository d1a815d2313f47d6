// Writes that the database refuses: the caller hears of it, a status line says so, and the
// lists stay what the database holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "foundation/status.h"
#include "library/model/store.h"
#include "library/model/test_support/immutable_file.h"
#include "library/model/test_support/store_checks.h"
#include "library/model/test_support/test_printers.h"
#include "testing/small_volume.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

Game linkedGame(const std::string& id, const std::string& emulatorId = "E1") {
    Game g;
    g.id = id;
    g.title = "Title " + id;
    g.romPath = "/games/" + id + ".rom";
    g.emulatorIDString = emulatorId;
    return g;
}

std::string newestStatus() {
    auto lines = recentStatus();
    return lines.empty() ? "" : lines.back().text;
}

bool writable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

enum class Fault { Locked, ReadOnly, DiskFull };

class StoreFaultTest : public ::testing::TestWithParam<Fault> {
protected:
    test::TempDir dir{"quarn-store-fault"};
    std::string path = dir.file("GameLibrary.db");
    Store store;
    sqlite3* other = nullptr;
    rlimit savedLimit{};
    bool immutable = false;

    void SetUp() override {
        openStore(store);
        Emulator e;
        e.id = "E1";
        e.name = "Emulator";
        ASSERT_TRUE(store.upsertEmulator(e));
        GameFolder f;
        f.id = "F1";
        f.emulatorID = "E1";
        ASSERT_TRUE(store.upsertFolder(f));
        for (const char* id : {"G1", "G2", "G3"}) ASSERT_TRUE(store.upsertGame(linkedGame(id)));
        startFault();
    }

    void TearDown() override {
        endFault();
        sqlite3_close_v2(other);
    }

    void openStore(Store& s) {
        // The lock below is held for the whole test: waiting for it would only slow each write.
        s.busyTimeoutMs = 0;
        std::string error;
        ASSERT_TRUE(s.open(path, error)) << error;
    }

    void startFault() {
        switch (GetParam()) {
            case Fault::Locked:
                // Another connection holds the write lock.
                if (!other) {
                    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
                }
                ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
                break;
            case Fault::ReadOnly:
                store.close();
                chmod(path.c_str(), 0444);
                if (writable(path)) immutable = test::setImmutable(path, true);  // root ignores the mode
                openStore(store);
                if (writable(path)) {
                    // No way to make the file itself read-only here: make the connection so.
                    ASSERT_EQ(sqlite3_exec(store.db, "PRAGMA query_only=ON", nullptr, nullptr, nullptr), SQLITE_OK);
                }
                break;
            case Fault::DiskFull: {
                // The write-ahead log may not grow: writes fail as on a full disk.
                signal(SIGXFSZ, SIG_IGN);
                getrlimit(RLIMIT_FSIZE, &savedLimit);
                rlimit limit = savedLimit;
                limit.rlim_cur = std::filesystem::file_size(path + "-wal");
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
                break;
            }
        }
    }

    void endFault() {
        switch (GetParam()) {
            case Fault::Locked:
                if (other) sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                break;
            case Fault::ReadOnly:
                if (immutable) test::setImmutable(path, false);
                immutable = false;
                chmod(path.c_str(), 0644);
                store.close();
                openStore(store);
                break;
            case Fault::DiskFull:
                setrlimit(RLIMIT_FSIZE, &savedLimit);
                signal(SIGXFSZ, SIG_DFL);
                break;
        }
    }

    // The status line says it in plain words first, SQLite's own last.
    void expectSaveFailure(const char* what) {
        const std::string status = newestStatus();
        EXPECT_EQ(status.rfind("Could not save the library", 0), 0u) << what << ": " << status;
        const size_t sqlite = status.find(" (SQLite: ");
        ASSERT_NE(sqlite, std::string::npos) << what << ": " << status;
        EXPECT_GT(sqlite, status.find(": ") + 2) << what << ": " << status;
        EXPECT_EQ(status.back(), ')') << what << ": " << status;
    }
};

TEST_P(StoreFaultTest, RefusedWritesReportFailureAndChangeNothing) {
    const std::vector<Game> gamesBefore = store.games;

    EXPECT_FALSE(store.upsertGame(linkedGame("NEW")));
    expectSaveFailure("new game");
    EXPECT_EQ(store.games, gamesBefore);

    {
        StoreLock lock(store.mutex);
        Game* g1 = store.findGame("G1");
        ASSERT_NE(g1, nullptr);
        g1->title = "Changed in place";
        EXPECT_FALSE(store.upsertGame(*g1));
        EXPECT_EQ(g1->title, "Title G1");  // put back as the database has it
    }
    Game changed = linkedGame("G2");
    changed.title = "Changed copy";
    EXPECT_FALSE(store.upsertGame(changed));
    EXPECT_FALSE(store.deleteGame("G3"));
    EXPECT_FALSE(store.deleteGames({"G1", "G3"}));
    EXPECT_EQ(store.games, gamesBefore);

    Emulator e;
    e.id = "E2";
    EXPECT_FALSE(store.upsertEmulator(e));
    GameFolder f;
    f.id = "F2";
    EXPECT_FALSE(store.upsertFolder(f));
    EXPECT_FALSE(store.deleteFolder("F1"));
    EXPECT_FALSE(store.deleteEmulator("E1"));
    expectSaveFailure("emulator delete");
    EXPECT_EQ(store.emulators.size(), 1u);
    EXPECT_EQ(store.folders.size(), 1u);
    EXPECT_EQ(store.games, gamesBefore);

    endFault();
    test::expectMatchesDisk(store);
    // The store is usable again once the database takes writes.
    EXPECT_TRUE(store.upsertGame(linkedGame("AFTER")));
    test::expectMatchesDisk(store);
    startFault();
}

TEST_P(StoreFaultTest, ARefusedBatchKeepsNothingOfIt) {
    const std::vector<Game> gamesBefore = store.games;
    const uint64_t counter = store.changeCounter;
    int refused = 0;
    const bool saved = store.batch([&] {
        Game big = linkedGame("BIG");
        big.title.assign(200000, 'x');  // more than any page cache keeps back
        for (int i = 0; i < 20; ++i) {
            big.id = "BIG" + std::to_string(i);
            if (!store.upsertGame(big)) ++refused;
        }
        if (!store.deleteGame("G1")) ++refused;
    });
    EXPECT_FALSE(saved);
    EXPECT_NE(newestStatus().find("Could not save the library changes"), std::string::npos) << newestStatus();
    EXPECT_EQ(store.games, gamesBefore);
    EXPECT_GT(store.changeCounter, counter);  // the lists were reloaded
    EXPECT_EQ(store.transactionDepth, 0);
    if (GetParam() != Fault::DiskFull) {
        EXPECT_EQ(refused, 21);  // the first refusal fails the rest of the batch
    }

    endFault();
    test::expectMatchesDisk(store);
    EXPECT_TRUE(store.batch([&] { store.upsertGame(linkedGame("AFTER")); }));
    test::expectMatchesDisk(store);
    startFault();
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreFaultTest, ::testing::Values(Fault::Locked, Fault::ReadOnly, Fault::DiskFull),
                         [](const auto& instance) {
                             switch (instance.param) {
                                 case Fault::Locked: return "Locked";
                                 case Fault::ReadOnly: return "ReadOnly";
                                 default: return "DiskFull";
                             }
                         });

// A connection to a library file it could not write leaves the write-ahead log and its index
// behind with the file's permissions then. Once the file may be written again, so may they: the
// library takes writes again (as root, which any mode lets write, they get the file's mode).
TEST(StoreWritableAgain, TheLogAndIndexLeftReadOnlyTakeTheFilesPermissions) {
    test::TempDir dir("quarn-store-writable");
    const std::string path = dir.file("GameLibrary.db");
    {
        Store store;
        std::string error;
        ASSERT_TRUE(store.open(path, error)) << error;
        ASSERT_TRUE(store.upsertGame(linkedGame("BEFORE")));
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        test::writeTestFile(path + suffix, "");
        ASSERT_EQ(chmod((path + suffix).c_str(), 0444), 0);
    }
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    Store store;
    std::string error;
    ASSERT_TRUE(store.open(path, error)) << error;
    EXPECT_TRUE(store.upsertGame(linkedGame("AFTER"))) << newestStatus();
    {
        StoreLock lock(store.mutex);
        EXPECT_FALSE(store.readOnly());
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        struct stat info {};
        ASSERT_EQ(stat((path + suffix).c_str(), &info), 0) << suffix;
        EXPECT_EQ(info.st_mode & 07777, 0640u) << suffix;
    }
    test::expectMatchesDisk(store);
}

}  // namespace
}  // namespace qn

namespace qn {
namespace {

// A library as Quarn leaves it when it closes, with a game in it.
void writeClosedLibrary(const std::string& library) {
    Store store;
    std::string error;
    ASSERT_TRUE(store.open(library, error)) << error;
    ASSERT_TRUE(store.upsertGame(Game{.id = "g1", .romPath = "/g1"}));
    store.close();
}

// The drive filled up while Quarn was not running: the start cannot make the log's index.
TEST(LibraryOpenRefused, AFullDriveIsToldAsFullWithTheRoomTheLibraryNeeds) {
    test::TempDir dir("quarn-full-start");
    test::SmallVolume volume(dir.file("data"), 2 << 20);
    if (!volume.mounted()) GTEST_SKIP() << "no small disk to mount here (" << volume.whyNot() << ")";
    const std::string library = dir.file("data/GameLibrary.db");
    writeClosedLibrary(library);
    ASSERT_TRUE(volume.fill("filler"));

    Store store;
    LibraryError error;
    ASSERT_FALSE(store.open(library, error));
    EXPECT_EQ(error.plain.rfind("the drive that holds the library file is full: opening the library needs ", 0), 0u)
        << error.plain;
    // The log's index alone takes 32 KB.
    const size_t needs = error.plain.find("needs ");
    ASSERT_NE(needs, std::string::npos);
    EXPECT_GE(std::stoi(error.plain.substr(needs + 6)), 32) << error.plain;
    EXPECT_NE(error.plain.find(" free there, and "), std::string::npos) << error.plain;
}

// The library's log or its index left by Quarn run as another user (with sudo, say), which this
// user may not write: the start names that file and its owner.
TEST(LibraryOpenRefused, ALogOwnedByAnotherUserIsNamedWithItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user here";
    constexpr uid_t kOther = 65534;  // nobody
    for (const char* suffix : {"-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        test::TempDir dir("quarn-log-owner", test::TempDir::Reach::AnyUser);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string data = dir.file("data");
        std::filesystem::create_directory(data);
        const std::string library = data + "/GameLibrary.db";
        writeClosedLibrary(library);
        // The user's own library and folder; the companion, the superuser's, only its owner may read.
        ASSERT_EQ(chown(data.c_str(), kOther, kOther), 0);
        ASSERT_EQ(chown(library.c_str(), kOther, kOther), 0);
        test::writeTestFile(library + suffix, "");
        ASSERT_EQ(chmod((library + suffix).c_str(), 0600), 0);

        int told[2] = {-1, -1};
        ASSERT_EQ(pipe(told), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            close(told[0]);
            if (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0) _exit(9);
            Store store;
            LibraryError error;
            const std::string text = store.open(library, error) ? "opened" : error.plain;
            (void)!write(told[1], text.data(), text.size());
            _exit(0);
        }
        close(told[1]);
        std::string text;
        char buffer[512];
        for (ssize_t got = 0; (got = read(told[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
        close(told[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(text, "the file " + library + suffix + " beside the library belongs to the user \"root\", and Quarn "
                        "may not write it");
    }
}

}  // namespace
}  // namespace qn
