/*
 * Shows a file dialog by running zenity or kdialog as a child process and reading the chosen path
 * from its standard output. The request becomes an argument list for the first of the two found on
 * PATH, the child runs while a callback gets regular turns, and the exit status and output are
 * mapped to an outcome. Arguments go straight to the program with no shell between, so titles and
 * paths need no quoting.
 */
#include "platform/dialogs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace qn::platform {
namespace {

// Splits at semicolons and drops spaces and empty pieces, so "*.txt; *.log;" gives "*.txt" and
// "*.log".
std::vector<std::string> splitPatterns(const std::string& patterns) {
    std::vector<std::string> out;
    std::string current;
    for (char c : patterns) {
        if (c == ';') {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else if (c != ' ') {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

std::string joinPatterns(const std::string& patterns) {
    std::string out;
    for (const std::string& p : splitPatterns(patterns)) {
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

std::string withTrailingSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

// Runs argv with stdout captured; whileWaiting runs between reads. Returns the exit status, or -1
// when the program could not be started or did not end normally.
int runCapturingOutput(const std::vector<std::string>& args, std::string& output,
                       const std::function<void()>& whileWaiting) {
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 puts on its standard
    // output does not inherit the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or read would never report the end of output after
    // the child exits.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        // Waits at most 50 ms, so that whileWaiting gets a turn even when the child is silent, as
        // it is while the user is choosing.
        int ready = poll(&fd, 1, 50);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) break;  // end of output
        }
        if (whileWaiting) whileWaiting();
    }
    close(pipeFds[0]);
    int status = 0;
    // Reaps the child so that no zombie stays behind. This waits without calling whileWaiting,
    // should the child close its output before it exits.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string findProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty()) return {};
    std::string dirs(path);
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // Empty entries are skipped, so they do not make the current directory part of the search.
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::vector<std::string> zenityArguments(const FileDialogRequest& request) {
    std::vector<std::string> args{"zenity", "--file-selection", "--title=" + request.title};
    if (request.pickFolders) args.push_back("--directory");
    if (request.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    // The slash lets the default name be appended: "/srv" and "a.json" give "/srv/a.json". With no
    // start folder the name stands alone.
    std::string start = withTrailingSlash(request.startFolder);
    if (request.save && !request.defaultName.empty()) start += request.defaultName;
    if (!start.empty()) args.push_back("--filename=" + start);
    for (const DialogFilter& filter : request.filters) {
        args.push_back("--file-filter=" + filter.name + " | " + joinPatterns(filter.pattern));
    }
    return args;
}

std::vector<std::string> kdialogArguments(const FileDialogRequest& request) {
    std::vector<std::string> args{"kdialog", "--title", request.title};
    std::string start = request.startFolder;
    // The start folder is a positional argument with the filters after it, so it needs some value
    // even when the request has none.
    if (start.empty()) {
        const char* home = std::getenv("HOME");
        start = home != nullptr ? home : "/";
    }
    if (request.pickFolders) {
        args.push_back("--getexistingdirectory");
        args.push_back(start);
        return args;
    }
    args.push_back(request.save ? "--getsavefilename" : "--getopenfilename");
    args.push_back(request.save && !request.defaultName.empty() ? withTrailingSlash(start) + request.defaultName
                                                                : start);
    std::string filters;
    for (const DialogFilter& filter : request.filters) {
        if (!filters.empty()) filters += '\n';
        // kdialog takes the patterns before the name, one filter to a line, as in "*.txt
        // *.log|Text".
        filters += joinPatterns(filter.pattern) + "|" + filter.name;
    }
    if (!filters.empty()) args.push_back(filters);
    return args;
}

DialogResult runDesktopFileDialog(const FileDialogRequest& request, const std::function<void()>& whileWaiting) {
    struct Picker {
        const char* program;
        std::vector<std::string> (*arguments)(const FileDialogRequest&);
    };
    for (const Picker& picker : {Picker{"zenity", zenityArguments}, Picker{"kdialog", kdialogArguments}}) {
        std::string program = findProgramOnPath(picker.program);
        if (program.empty()) continue;
        std::vector<std::string> args = picker.arguments(request);
        // posix_spawn does not search PATH, so the bare name gives way to the full path found
        // above.
        args[0] = program;
        std::string output;
        int status = runCapturingOutput(args, output, whileWaiting);
        if (status == 1) return {DialogOutcome::Cancelled, {}};
        // A picker that fails ends the search: the second is tried only when the first is not
        // installed. The runner's -1 lands here too.
        if (status != 0) return {DialogOutcome::Unavailable, {}};
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        // One absolute path per run; anything else means the program misbehaved.
        if (output.empty() || output.find('\n') != std::string::npos || output[0] != '/') {
            return {DialogOutcome::Unavailable, {}};
        }
        return {DialogOutcome::Chosen, output};
    }
    return {DialogOutcome::Unavailable, {}};
}

}  // namespace qn::platform
