#pragma once
// File-system services: facts about a path, whole-file reads and exclusive writes through an
// open file, folders, free space and the list of mounted file systems.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qn::platform {

struct PathFacts {
    bool isDirectory = false;
    bool isSymlink = false;  // only ever set when links are not followed
    bool isRegular = false;  // a plain file (not a folder, link, FIFO, device or socket)
    bool ownerFullAccess = false;  // the owner may read, change and enter it
    unsigned permissions = 0;  // the mode's permission bits (07777)
    uint64_t size = 0;
};

// No value when nothing is there (or it cannot be reached).
std::optional<PathFacts> pathFacts(const std::string& path, bool followLinks);
// Which file or folder a path leads to (links followed): two paths that name the same one, however
// spelled, give the same identity. No value when nothing is there.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};
std::optional<FileIdentity> fileIdentity(const std::string& path);
// The absolute path with every link, "." and ".." resolved; no value when the path does not exist.
std::optional<std::string> resolvedPath(const std::string& path);

// An open file; closing releases any lock taken on it.
class File {
public:
    File() = default;
    explicit File(int descriptor) : descriptor_(descriptor) {}
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

// Not open for a missing or unreadable file, nor for anything that is not a plain file (a folder,
// a FIFO, a device, a socket): opening never waits for a writer to turn up.
File openForReading(const std::string& path);
std::optional<uint64_t> openFileSize(const File& file);
// Bytes read (0 at the end of the file), or -1 on an error.
int64_t readSome(const File& file, char* buffer, size_t count);

// Creates the file anew, held by this writer alone until it is closed; never through a link. It
// gets exactly the permissions given, else those of a new file (0666 less the umask). What a crash left at the path is removed first without being
// followed: a link, a FIFO, a file with other names, or a plain file no writer holds. When
// another writer holds the file at the path, the result is not open and that file is left alone.
File createExclusiveForWriting(const std::string& path, std::optional<unsigned> permissions);
// Whether the path still names the open file (nobody removed or replaced it since).
bool pathNamesFile(const std::string& path, const File& file);
// Opens (creating it, readable by the user only, when missing) a file that every write extends
// at its end, also when other writers append to it at the same time.
File openForAppending(const std::string& path);
// Writes every byte, going on after short writes.
bool writeAll(const File& file, const char* bytes, size_t count);
bool flushToDisk(const File& file);
// Replaces `to` with `from` in one step.
bool renameReplacing(const std::string& from, const std::string& to);
// Makes a rename inside the folder durable; failures are ignored.
void flushFolder(const std::string& folder);

// Moves a file or folder to a name on the same file system only while nothing is there: an entry
// that appears at `to` in the meantime is never replaced.
enum class MoveResult { Moved, TargetExists, Failed };
MoveResult moveWithoutReplacing(const std::string& from, const std::string& to);

// Copies the file into the open, empty file `to` and flushes the copy to disk; what a failed copy
// wrote stays for the caller to remove. DiskFull when the volume (or the user's quota) ran out of
// space.
enum class CopyResult { Copied, DiskFull, Failed };
CopyResult copyFileDurably(const std::string& from, const File& to);

// Staging entries: the files and folders a job makes, fills and removes again, held by a lock for
// as long as their maker has them open. A crash lets go of the lock with the process, so what it
// left can be told from what a job (of this process or another) is still at work on. A held file
// is made by createExclusiveForWriting.
// Makes the folder, which must not exist yet, and holds it; not open when it cannot be made.
File makeHeldDirectory(const std::string& path);
// Holds the file or folder at the path (never through a link) when no maker holds it and it is
// still there, so that it can be removed without taking it from under anybody; not open
// otherwise, nor where the file system cannot tell (it is left alone then).
File holdIfUnheld(const std::string& path);

// For tests that stop a process in the middle of its file work, as a kill would: called with the
// call's name at the start of each call that creates, copies, flushes, renames or removes a file
// (every one but the writes of bytes). Null (the default) calls nothing.
using FileCallWatcher = void (*)(const char* call);
void setFileCallWatcherForTesting(FileCallWatcher watcher);

// Why the last file call of this thread that failed did so, in the system's words.
std::string lastFileError();

bool removeFile(const std::string& path);  // also removes a symbolic link itself
bool makeDirectory(const std::string& path);  // true when made or already a folder
bool removeDirectory(const std::string& path);  // the folder must be empty
// Whether this user may create files in the folder now: it may write to and enter it, and its
// file system is not mounted read-only. Nothing is written to find out.
bool mayCreateFilesIn(const std::string& folder);
void grantOwnerFullAccess(const std::string& path);  // not through a link
// Gives a file the permission bits given (07777), never through a link; false when it cannot.
bool setPermissions(const std::string& path, unsigned permissions);

// Why a program could not write in a folder just now, found by writing and flushing a small file
// there that is removed again (in the nearest folder above that exists, when it does not).
enum class WriteProblem {
    None,          // the file was written
    ReadOnly,      // its file system is mounted read-only (as after disk errors)
    NoSpace,       // its volume, or the user's quota, is full
    NoPermission,  // this user may not create files there
    Other,
};
WriteProblem writeProblemIn(const std::string& folder);

struct FolderItem {
    std::string name;
    bool isDirectory = false;  // follows symbolic links
};
// Every entry but "." and ".."; no value when the folder cannot be read, also when reading it
// fails partway: a listing is whole or there is none.
std::optional<std::vector<FolderItem>> readFolder(const std::string& path);
bool folderIsEmpty(const std::string& path);  // also true when it cannot be read

// Bytes available to this user on the file system holding the path.
std::optional<uint64_t> freeSpace(const std::string& path);

// Who owns what is at the path (never through a link): the user's name, or the number of a user the
// system knows no name for; and whether this process may write it. No value when nothing is there.
struct Owner {
    std::string name;
    bool mayWrite = false;
};
std::optional<Owner> ownerOf(const std::string& path);

// The mount points of the mounted file systems, from /proc/self/mountinfo: kept, and read again
// whenever something was mounted or unmounted since. Null when the list cannot be read.
std::shared_ptr<const std::vector<std::string>> mountPoints();
// Reads the list from another file, whole on every call, from now on (empty restores the system's,
// opened afresh: also after the process moved to a mount namespace of its own).
void setMountInfoPathForTesting(const std::string& path);
// The mount points /etc/fstab names for file systems (swap and "none" left out), read again at
// most every 2 seconds. Null when the file cannot be read.
std::shared_ptr<const std::vector<std::string>> fstabMountPoints();
// Reads the table from another file from now on (empty restores the system's), starting afresh.
void setFstabPathForTesting(const std::string& path);

}  // namespace qn::platform
