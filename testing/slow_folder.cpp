/*
 * Serves a FUSE mount by passing each call on to a real folder, with a wait before each listing.
 * The constructor mounts and starts the thread that runs the library's loop; the callbacks get the
 * object back from the library's context and work on the matching source path. Listings, release()
 * and waitForListings() meet at one mutex and one condition variable. The destructor has to let
 * waiting listings go before it can join the loop.
 */
#include "testing/slow_folder.h"

// The FUSE header picks its interface by this number, so it must stand before that include; the
// callbacks' signatures below depend on it.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qn::test {
namespace {

// Works only inside a callback: the library's context then carries the `this` that was handed to
// fuse_new.
SlowFolder& folderOf() { return *static_cast<SlowFolder*>(fuse_get_context()->private_data); }

// The library's paths start with "/", so no separator is needed: "/a" and "/b" give "/a/b".
std::string sourcePath(const char* path) { return folderOf().source() + path; }

int slowGetattr(const char* path, struct stat* info, fuse_file_info*) {
    return ::lstat(sourcePath(path).c_str(), info) == 0 ? 0 : -errno;
}

int slowReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    // Waits before the source is opened, so the answer shows the folder as it is after the wait.
    folderOf().listingBegins();
    DIR* folder = ::opendir(sourcePath(path).c_str());
    if (folder == nullptr) return -errno;
    // Every entry at once, with offsets of 0: the library keeps the whole listing for the reader.
    while (const dirent* entry = ::readdir(folder)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        // Only the file type is known here, moved to its place in the mode: DT_DIR, 4, becomes
        // 0040000.
        info.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(folder);
    return 0;
}

int slowOpen(const char* path, fuse_file_info* file) {
    const int descriptor = ::open(sourcePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return -errno;
    // The descriptor travels in the handle to slowRead and is closed in slowRelease.
    file->fh = static_cast<uint64_t>(descriptor);
    return 0;
}

int slowRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    // pread takes the offset with each call, so reads on several threads share no file position.
    const ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int slowRelease(const char*, fuse_file_info* file) {
    ::close(static_cast<int>(file->fh));
    return 0;
}

}  // namespace

SlowFolder::SlowFolder(std::string source, std::string mountPoint, std::chrono::milliseconds delay)
    : source_(std::move(source)), mountPoint_(std::move(mountPoint)), delay_(delay) {
    std::error_code ignored;
    std::filesystem::create_directories(mountPoint_, ignored);
    if (!namespace_.entered()) {
        whyNot_ = namespace_.whyNot();
        return;
    }
    static const fuse_operations operations = [] {
        fuse_operations ops{};
        ops.getattr = slowGetattr;
        ops.readdir = slowReaddir;
        ops.open = slowOpen;
        ops.read = slowRead;
        ops.release = slowRelease;
        return ops;
    }();
    char name[] = "quarn-slow-folder";
    char* argv[] = {name, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    fuse_ = fuse_new(&args, &operations, sizeof operations, this);
    if (fuse_ == nullptr) {
        whyNot_ = "the FUSE file system could not be made";
        return;
    }
    if (fuse_mount(fuse_, mountPoint_.c_str()) != 0) {
        // Debian's device manager lets every user open it; a machine that does not leaves FUSE to root.
        whyNot_ = ::access("/dev/fuse", R_OK | W_OK) != 0
                      ? std::string("cannot mount a FUSE file system: this user may not open /dev/fuse (") +
                            std::strerror(errno) + ")"
                      : std::string("cannot mount a FUSE file system at ") + mountPoint_;
        fuse_destroy(fuse_);
        fuse_ = nullptr;
        return;
    }
    // Started last, once the mount stands and every member is made: listings use the mutex and
    // counters declared after loop_.
    loop_ = std::thread([this] { fuse_loop_mt(fuse_, 0); });
}

SlowFolder::~SlowFolder() {
    // Without this the join below could last as long as a listing's delay.
    release();
    if (fuse_ != nullptr) {
        // Detached at once, even while a reader still holds a folder of it open; the loop's threads
        // then see the file system gone and end.
        fuse_exit(fuse_);
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
        fuse_unmount(fuse_);
        loop_.join();
        // Only after the join, as the loop's threads use fuse_ until they end.
        fuse_destroy(fuse_);
    }
}

size_t SlowFolder::listingsAsked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
}

bool SlowFolder::waitForListings(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return asked_ >= count; });
}

void SlowFolder::release() {
    {
        // Set under the mutex, so that a listing about to sleep cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void SlowFolder::listingBegins() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the wait, so waitForListings(2) returns true at the second listing while both
    // are still held.
    ++asked_;
    changed_.notify_all();
    changed_.wait_for(lock, delay_, [&] { return released_; });
}

}  // namespace qn::test
