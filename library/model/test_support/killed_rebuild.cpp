/*
 * Makes two states a kill can leave: changes still in a library's log, and a rebuild stopped at a
 * chosen file call. For the second, the parent forks, the child opens the store, sets killAt and
 * installs one of two watchers, and the watcher kills its own process when the count reaches
 * killAt. The counters are plain globals, since each child counts in its own copy.
 */
#include "library/model/test_support/killed_rebuild.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "library/model/library_rebuild.h"
#include "library/model/store.h"
#include "library/model/test_support/damaged_library.h"
#include "library/model/test_support/seed.h"
#include "platform/files.h"

namespace qn::test {
namespace {

// In the child: the file calls counted so far, the one it is killed at, and the marker whose
// writing starts the count when it is counted from there.
int callsCounted = 0;
int killAt = 0;
std::string marker;

// Counting starts at 1, so a killAt of 0, or one past the last call, lets the rebuild finish.
void countFromTheStart(const char*) {
    if (++callsCounted == killAt) kill(getpid(), SIGKILL);
}

// The marker is tested first: calls made while it does not exist are not counted.
void countFromItsMarker(const char*) {
    if (std::filesystem::exists(marker) && ++callsCounted == killAt) kill(getpid(), SIGKILL);
}

}  // namespace

// Needs `games` of at least 4, so that "game-3" exists to be changed.
bool writeLibraryWithLoggedChanges(const std::string& path, int games, std::string& why) {
    if (!writeWholeLibrary(path, games, why)) return false;
    Store store;
    if (!store.open(path, why)) return false;
    const bool written = store.batch([&] {
        for (int i = 0; i < 5; ++i) seed(store, Game{.id = "late-" + std::to_string(i), .romPath = "/late"});
        StoreLock lock(store.mutex);
        Game changed = *store.findGame("game-3");
        changed.title = kLoggedTitle;
        store.upsertGame(changed);
    });
    StoreLock lock(store.mutex);
    // SQLite folds the log into the file when the last connection closes, so this must be set
    // before close().
    sqlite3_db_config(store.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    store.close();
    std::error_code error;
    // A missing log sets `error` and gives a size other than 0, so both are tested.
    if (!written || std::filesystem::file_size(path + "-wal", error) == 0 || error) {
        why = "the changes could not be left in the library's log";
        return false;
    }
    return true;
}

int rebuildKilledAt(const std::string& library, int at, RebuildCalls counted) {
    marker = library + ".rebuilt";
    // Empties the output buffers before the fork, so that text waiting in them is not written by
    // both processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        Store store;
        LibraryError error;
        if (!store.open(library, error)) _exit(2);
        killAt = at;
        // Installed after the open, whose file calls therefore do not count.
        platform::setFileCallWatcherForTesting(counted == RebuildCalls::FromTheStart ? countFromTheStart
                                                                                    : countFromItsMarker);
        const LibraryRebuild rebuilt = rebuildLibrary(store, std::time(nullptr));
        _exit(rebuilt.rebuilt ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

}  // namespace qn::test
