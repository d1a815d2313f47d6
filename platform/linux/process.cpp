#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gio/gio.h>
// GDesktopAppInfo lives in the gio-unix headers, which sit in a folder of their own.
#include <gio/gdesktopappinfo.h>

extern char** environ;

namespace qn::platform {
namespace {

// Collects the exit of one started program, whenever that comes.
void reapWhenDone(pid_t pid) {
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

int spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder) {
    SpawnSetup setup;
    int error = 0;
    if (!workingFolder.empty()) {
        error = posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder.c_str());
        if (error != 0) return error;
    }
    // Nothing of ours stays open in the program (the database, sockets, the instance lock).
    error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (error != 0) return error;

    // A session of its own, every signal at its default and none blocked: the program does not
    // get our terminal's signals and does not inherit what we ignore or block.
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &noneBlocked);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    error = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (error != 0) return error;
    reapWhenDone(pid);
    return 0;
}

bool isExecutableFile(const std::string& path) {
    struct stat facts {};
    if (path.empty() || stat(path.c_str(), &facts) != 0) return false;
    return S_ISREG(facts.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool launchDesktopEntry(const std::string& path, const std::vector<std::string>& files) {
    GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(path.c_str());
    if (entry == nullptr) return false;
    GList* list = nullptr;
    for (const std::string& file : files) list = g_list_append(list, g_file_new_for_path(file.c_str()));
    GError* error = nullptr;
    const gboolean started = g_app_info_launch(G_APP_INFO(entry), list, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    g_list_free_full(list, g_object_unref);
    g_object_unref(entry);
    return started != FALSE;
}

}  // namespace qn::platform
