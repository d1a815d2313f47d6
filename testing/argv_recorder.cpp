// A stand-in program for launch tests: it writes what it was started with into the file named
// by QUARN_ARGV_RECORD and exits. The record is a list of NUL-terminated key and value pairs:
// "cwd" (its working folder), "session" ("1" when it leads a session of its own), "fds" (its
// open file descriptors, comma-separated) and one "arg" per argument, the program itself first.
// The file appears whole (written beside it, then renamed), so a reader never sees half of it.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void add(std::string& record, const std::string& key, const std::string& value) {
    record += key;
    record += '\0';
    record += value;
    record += '\0';
}

std::string openDescriptors() {
    std::string list;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return list;
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        if (std::atoi(entry->d_name) == own) continue;
        if (!list.empty()) list += ',';
        list += entry->d_name;
    }
    closedir(folder);
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const char* target = std::getenv("QUARN_ARGV_RECORD");
    if (target == nullptr || *target == '\0') return 2;
    std::string record;
    char folder[4096];
    add(record, "cwd", getcwd(folder, sizeof folder) != nullptr ? folder : "");
    add(record, "session", getsid(0) == getpid() ? "1" : "0");
    add(record, "fds", openDescriptors());
    for (int i = 0; i < argc; ++i) add(record, "arg", argv[i]);

    const std::string temporary = std::string(target) + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return 3;
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    if (std::fclose(file) != 0 || !written) return 4;
    return std::rename(temporary.c_str(), target) == 0 ? 0 : 5;
}
