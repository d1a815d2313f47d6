#pragma once
// The attributes every program Quarn starts gets: every signal at its default and none blocked,
// whatever this process ignores or blocks; optionally a session of its own. File actions are
// added by the caller.
#include <signal.h>
#include <spawn.h>

namespace qn::platform {

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    explicit SpawnSetup(bool ownSession = true) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        sigset_t noneBlocked;
        sigemptyset(&noneBlocked);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &noneBlocked);
        // In a session of its own the program does not get our terminal's signals.
        posix_spawnattr_setflags(&attributes, static_cast<short>((ownSession ? POSIX_SPAWN_SETSID : 0) |
                                                                 POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace qn::platform
