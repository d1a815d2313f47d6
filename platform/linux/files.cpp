#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mutex.h"

namespace qn::platform {
namespace {

std::string childPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Calls visit(entry) for every entry but "." and ".." until it returns false; false when the
// folder cannot be opened or reading it fails partway (an I/O error, a volume that went away),
// so that a cut listing is never taken for the whole folder. The entries are read straight into
// a buffer on the stack: a scan lists thousands of folders, and a directory stream would
// allocate (and free) a large buffer for each.
template <typename Visit>
bool forEachEntry(const std::string& path, Visit visit) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    alignas(dirent64) char buffer[32768];
    bool complete = true;
    for (bool more = true; more;) {
        const ssize_t got = ::getdents64(folder, buffer, sizeof buffer);
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        for (ssize_t at = 0; at < got && more;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            more = visit(*entry);
        }
    }
    ::close(folder);
    return complete;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// /proc/self/mountinfo writes a blank, tab, newline and backslash in a path as \ooo.
std::string unescapeMountField(const std::string& field) {
    auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::shared_ptr<const std::vector<std::string>> parseMountInfo(std::istream& in) {
    auto points = std::make_shared<std::vector<std::string>>();
    std::string line;
    while (std::getline(in, line)) {
        // Fields: mount id, parent id, major:minor, root, mount point, ...
        size_t start = 0;
        for (int field = 0; field < 4 && start != std::string::npos; ++field) {
            start = line.find(' ', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) continue;
        const size_t end = line.find(' ', start);
        points->push_back(unescapeMountField(line.substr(start, end - start)));
    }
    return points;
}

std::shared_ptr<const std::vector<std::string>> readMountInfo(const std::string& path) {
    std::ifstream in(path);
    if (!in) return nullptr;
    return parseMountInfo(in);
}

// fstab's fields are separated by blanks; its second is the mount point, written like mountinfo's.
std::shared_ptr<const std::vector<std::string>> readFstab(const std::string& path) {
    std::ifstream in(path);
    if (!in) return nullptr;
    auto points = std::make_shared<std::vector<std::string>>();
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        for (size_t at = line.find_first_not_of(" \t"); at != std::string::npos && fields.size() < 3;
             at = line.find_first_not_of(" \t", at)) {
            const size_t end = line.find_first_of(" \t", at);
            fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end;
        }
        if (fields.size() < 3 || fields[0][0] == '#' || fields[2] == "swap" || fields[1] == "none") continue;
        points->push_back(unescapeMountField(fields[1]));
    }
    return points;
}

// A table read from a file, shared without a lock: readers load the snapshot, a refresh at most
// every 2 seconds replaces it.
constexpr int64_t kNeverRefreshed = INT64_MIN / 2;
struct TableFile {
    using Reader = std::shared_ptr<const std::vector<std::string>> (*)(const std::string& path);
    TableFile(Reader reader, std::string file) : read(reader), systemPath(std::move(file)), path(systemPath) {}

    Reader read;
    std::string systemPath;
    std::atomic<std::shared_ptr<const std::vector<std::string>>> snapshot;
    std::atomic<int64_t> refreshedMs{kNeverRefreshed};
    Mutex pathLock;
    std::string path QN_GUARDED_BY(pathLock);
};
TableFile gFstab{readFstab, "/etc/fstab"};

// The mount table is asked for at every tile of the library and for every game a scan cannot
// find, so it is kept; but a copy that is even a moment old takes a share unmounted a moment ago
// for mounted, and a scan then empties its game folder. The kernel says when the table changed: an
// open mountinfo file polls as POLLPRI after every mount and unmount since it was last polled. The
// table is read again exactly then.
struct MountTable {
    Mutex lock;
    int file QN_GUARDED_BY(lock) = -1;  // /proc/self/mountinfo, open while its copy is kept
    std::shared_ptr<const std::vector<std::string>> points QN_GUARDED_BY(lock);
    std::string testPath QN_GUARDED_BY(lock);  // read whole on every call when set
};
MountTable gMountTable;

// The whole table, read again from the start of the open file; null when it cannot be read.
std::shared_ptr<const std::vector<std::string>> readOpenMountInfo(int file) {
    if (::lseek(file, 0, SEEK_SET) != 0) return nullptr;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return nullptr;
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    std::istringstream in(text);
    return parseMountInfo(in);
}

int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<PathFacts> pathFacts(const std::string& path, bool followLinks) {
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return std::nullopt;
    PathFacts facts;
    facts.isDirectory = S_ISDIR(info.st_mode);
    facts.isSymlink = S_ISLNK(info.st_mode);
    facts.isRegular = S_ISREG(info.st_mode);
    facts.permissions = static_cast<unsigned>(info.st_mode & 07777);
    facts.ownerFullAccess = (info.st_mode & S_IRWXU) == S_IRWXU;
    facts.size = static_cast<uint64_t>(info.st_size);
    return facts;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::optional<std::string> resolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

File::~File() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

File::File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

File openForReading(const std::string& path) {
    // Without O_NONBLOCK opening a FIFO waits for a writer, which may never come.
    File file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.isOpen() && (::fstat(file.descriptor(), &info) != 0 || !S_ISREG(info.st_mode))) return {};
    return file;
}

std::optional<uint64_t> openFileSize(const File& file) {
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.descriptor(), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

int64_t readSome(const File& file, char* buffer, size_t count) {
    for (;;) {
        const ssize_t got = ::read(file.descriptor(), buffer, count);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

static std::atomic<FileCallWatcher>& fileCallWatcher() {
    static std::atomic<FileCallWatcher> watcher{nullptr};
    return watcher;
}

static void watchCall(const char* call) {
    if (const FileCallWatcher watcher = fileCallWatcher().load(std::memory_order_acquire)) watcher(call);
}

void setFileCallWatcherForTesting(FileCallWatcher watcher) {
    fileCallWatcher().store(watcher, std::memory_order_release);
}

File createExclusiveForWriting(const std::string& path, std::optional<unsigned> permissions) {
    watchCall("create");
    // Writers of one path agree on this: a plain file at the path is only ever removed by a writer
    // that holds its lock, and a writer checks after taking the lock on a file it created that the
    // path still names it. So once that check passed, nobody takes the file away.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Made owner-only at first: the exact permissions come once no one else can have it.
        File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions ? 0600 : 0666));
        if (file.isOpen()) {
            if (::flock(file.descriptor(), LOCK_EX | LOCK_NB) != 0) return {};  // another writer got it first
            if (!pathNamesFile(path, file)) continue;  // ...and removed it as a leftover
            if (permissions && ::fchmod(file.descriptor(), *permissions) != 0) {
                ::unlink(path.c_str());
                return {};
            }
            return file;
        }
        if (errno != EEXIST) return {};
        struct stat leftover {};
        if (::lstat(path.c_str(), &leftover) != 0) continue;  // gone in between
        if (!S_ISREG(leftover.st_mode) || leftover.st_nlink > 1) {
            // A link, a FIFO or a second name of another file: removed, never written through.
            if (S_ISDIR(leftover.st_mode) || (::unlink(path.c_str()) != 0 && errno != ENOENT)) return {};
            continue;
        }
        File other(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!other.isOpen()) continue;
        if (::flock(other.descriptor(), LOCK_EX | LOCK_NB) != 0) {
            errno = EBUSY;  // a writer is at work on it
            return {};
        }
        // Unheld: a crash left it. Removed only when the path still names the file we locked.
        struct stat opened {};
        if (::fstat(other.descriptor(), &opened) == 0 && sameFile(opened, leftover) && pathNamesFile(path, other)) {
            ::unlink(path.c_str());
        }
    }
    errno = EBUSY;
    return {};
}

bool pathNamesFile(const std::string& path, const File& file) {
    struct stat opened {}, named {};
    return file.isOpen() && ::fstat(file.descriptor(), &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           sameFile(opened, named);
}

File openForAppending(const std::string& path) {
    return File(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
}

bool writeAll(const File& file, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(file.descriptor(), bytes, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) return false;
        bytes += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

bool flushToDisk(const File& file) {
    watchCall("fsync");
    return file.isOpen() && ::fsync(file.descriptor()) == 0;
}

bool renameReplacing(const std::string& from, const std::string& to) {
    watchCall("rename");
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void flushFolder(const std::string& folder) {
    watchCall("fsync folder");
    File dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen()) ::fsync(dir.descriptor());
}

MoveResult moveWithoutReplacing(const std::string& from, const std::string& to) {
    watchCall("rename");
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return MoveResult::Moved;
    return errno == EEXIST ? MoveResult::TargetExists : MoveResult::Failed;
}

CopyResult copyFileDurably(const std::string& from, const File& target) {
    watchCall("copy");
    const File source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.isOpen() || !target.isOpen()) return CopyResult::Failed;
    // The kernel copies without passing the bytes through here (and may share blocks on file
    // systems that can); a plain read and write loop covers the file systems where it cannot.
    bool inKernel = true;
    int failure = 0;
    std::vector<char> buffer;
    for (;;) {
        ssize_t moved = 0;
        if (inKernel) {
            moved = ::copy_file_range(source.descriptor(), nullptr, target.descriptor(), nullptr, 1 << 30, 0);
            if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            if (buffer.empty()) buffer.resize(1 << 20);
            moved = readSome(source, buffer.data(), buffer.size());
            if (moved > 0 && !writeAll(target, buffer.data(), static_cast<size_t>(moved))) moved = -1;
        }
        if (moved == 0) break;
        if (moved < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
    }
    if (failure == 0 && ::fsync(target.descriptor()) != 0) failure = errno;
    if (failure == 0) return CopyResult::Copied;
    errno = failure;
    return failure == ENOSPC || failure == EDQUOT ? CopyResult::DiskFull : CopyResult::Failed;
}

File makeHeldDirectory(const std::string& path) {
    // As with held files: a sweep removes only what it holds, and the maker checks after taking
    // its lock that the path still names its folder, so once that passed nobody takes it away.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (::mkdir(path.c_str(), 0777) != 0) return {};
        File folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isOpen()) continue;  // a sweep took it before it was opened
        // Shared: a folder opens for reading only, and a sweep's exclusive lock still waits for it.
        if (::flock(folder.descriptor(), LOCK_SH) != 0) return {};
        if (pathNamesFile(path, folder)) return folder;
    }
    errno = EBUSY;
    return {};
}

File holdIfUnheld(const std::string& path) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !(S_ISREG(named.st_mode) || S_ISDIR(named.st_mode))) return {};
    const int flags = S_ISDIR(named.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
    File held(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    // A lock the file system refuses (some network shares lock only what is open for writing)
    // says nothing about a maker: the entry stays.
    if (!held.isOpen() || ::flock(held.descriptor(), LOCK_EX | LOCK_NB) != 0) return {};
    struct stat opened {};
    if (::fstat(held.descriptor(), &opened) != 0 || !sameFile(opened, named) || !pathNamesFile(path, held)) return {};
    return held;
}

std::string lastFileError() {
    char buffer[256] = {};
    return strerror_r(errno, buffer, sizeof buffer);
}

bool removeFile(const std::string& path) {
    watchCall("unlink");
    return ::unlink(path.c_str()) == 0;
}

bool makeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    struct stat info {};
    return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool removeDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool mayCreateFilesIn(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

WriteProblem writeProblemIn(const std::string& folder) {
    std::string at = folder.empty() ? "." : folder;
    struct stat info {};
    while (::stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        const size_t slash = at.find_last_of('/');
        if (slash == std::string::npos) {
            at = ".";
            break;
        }
        at = slash == 0 ? "/" : at.substr(0, slash);
        if (at == "/") break;
    }
    struct statvfs volume {};
    const bool known = ::statvfs(at.c_str(), &volume) == 0;
    if (known && (volume.f_flag & ST_RDONLY) != 0) return WriteProblem::ReadOnly;
    const auto problemOf = [](int error) {
        switch (error) {
            case EROFS: return WriteProblem::ReadOnly;
            case ENOSPC:
            case EDQUOT: return WriteProblem::NoSpace;
            case EACCES:
            case EPERM: return WriteProblem::NoPermission;
            default: return WriteProblem::Other;
        }
    };
    // A file without a name where the file system can make one, so nothing is left after a crash.
    std::string named;
    int descriptor = ::open(at.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        named = childPath(at, ".quarn-write-check-" + std::to_string(::getpid()));
        descriptor = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (descriptor < 0) return problemOf(errno);
    // A database write takes a few pages; a disk with less room than this is full for it too.
    const std::vector<char> block(64 * 1024, 0);
    int error = 0;
    for (size_t done = 0; done < block.size() && error == 0;) {
        const ssize_t n = ::write(descriptor, block.data() + done, block.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            error = errno;
        } else if (n == 0) {
            error = ENOSPC;
        }
    }
    if (error == 0 && ::fsync(descriptor) != 0) error = errno;
    ::close(descriptor);
    if (!named.empty()) ::unlink(named.c_str());
    return error == 0 ? WriteProblem::None : problemOf(error);
}

void grantOwnerFullAccess(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;
    ::chmod(path.c_str(), (info.st_mode & 07777) | S_IRWXU);
}

bool setPermissions(const std::string& path, unsigned permissions) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
    return ::chmod(path.c_str(), static_cast<mode_t>(permissions & 07777)) == 0;
}

std::optional<std::vector<FolderItem>> readFolder(const std::string& path) {
    std::vector<FolderItem> items;
    const bool opened = forEachEntry(path, [&](const dirent64& entry) {
        FolderItem item;
        item.name = entry.d_name;
        if (entry.d_type == DT_DIR) {
            item.isDirectory = true;
        } else if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
            struct stat info {};
            item.isDirectory =
                ::stat(childPath(path, item.name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        items.push_back(std::move(item));
        return true;
    });
    if (!opened) return std::nullopt;
    return items;
}

bool folderIsEmpty(const std::string& path) {
    bool empty = true;
    forEachEntry(path, [&](const dirent64&) { return empty = false; });
    return empty;
}

std::optional<uint64_t> freeSpace(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

std::optional<Owner> ownerOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    Owner owner{std::to_string(info.st_uid), ::access(path.c_str(), W_OK) == 0};
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        owner.name = found->pw_name;
    }
    return owner;
}

namespace {

std::shared_ptr<const std::vector<std::string>> tableOf(TableFile& table) {
    const int64_t now = monotonicMs();
    if (now - table.refreshedMs.load() > 2000) {
        std::string path;
        {
            MutexLock lock(table.pathLock);
            path = table.path;
        }
        table.snapshot.store(table.read(path));
        table.refreshedMs.store(now);
    }
    return table.snapshot.load();
}

void useTableFile(TableFile& table, const std::string& path) {
    {
        MutexLock lock(table.pathLock);
        table.path = path.empty() ? table.systemPath : path;
    }
    table.refreshedMs.store(kNeverRefreshed);
    table.snapshot.store(nullptr);
}

}  // namespace

std::shared_ptr<const std::vector<std::string>> mountPoints() {
    MutexLock lock(gMountTable.lock);
    if (!gMountTable.testPath.empty()) return readMountInfo(gMountTable.testPath);
    if (gMountTable.file < 0) {
        gMountTable.file = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (gMountTable.file < 0) return nullptr;
    } else {
        pollfd changed{gMountTable.file, POLLPRI, 0};
        const int ready = ::poll(&changed, 1, 0);
        if (ready == 0 && gMountTable.points) return gMountTable.points;
    }
    // Opened just now, changed, or not readable the last time.
    gMountTable.points = readOpenMountInfo(gMountTable.file);
    if (!gMountTable.points) {
        ::close(gMountTable.file);
        gMountTable.file = -1;
    }
    return gMountTable.points;
}

void setMountInfoPathForTesting(const std::string& path) {
    MutexLock lock(gMountTable.lock);
    gMountTable.testPath = path;
    // Opened afresh on next use: also in the mount namespace the process is in by then.
    if (gMountTable.file >= 0) ::close(gMountTable.file);
    gMountTable.file = -1;
    gMountTable.points = nullptr;
}

std::shared_ptr<const std::vector<std::string>> fstabMountPoints() { return tableOf(gFstab); }

void setFstabPathForTesting(const std::string& path) { useTableFile(gFstab, path); }

}  // namespace qn::platform
