#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace qn::platform {
namespace {

// Names stay relative to the working folder and may not climb out of it, absolute names are
// refused, and nothing is written through a symbolic link. Without ARCHIVE_EXTRACT_OWNER and
// ARCHIVE_EXTRACT_PERM the files belong to the user and lose set-id and sticky bits.
constexpr int kExtractFlags = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_TIME;

// The parts of a slash-separated name, without empty and "." parts.
std::vector<std::string_view> nameParts(std::string_view name) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// As many links as the system follows in one path before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

// The target of the symbolic link at a path below the folder; none when the path is no link.
using LinkReader = std::function<std::optional<std::string>(const std::string& path)>;

// Follows a link made at entryName with this target the way the system resolves it, part by part
// from the link's folder, also through the links `readLink` reports on the way (at most
// kMaxLinkHops). True when no step climbs above the folder. A name that is no link, or not there
// yet, is taken as written: counting its ".." parts in the text is the strictest reading.
bool leadsInside(const std::string& entryName, const std::string& target, const LinkReader& readLink) {
    if (!isContainedEntryName(entryName) || target.empty() || target.front() == '/' ||
        target.find('\0') != std::string::npos) {
        return false;
    }
    std::vector<std::string> at;  // the folder reached, as parts below the extraction folder
    for (const std::string_view part : nameParts(entryName)) at.emplace_back(part);
    if (at.empty()) return false;  // "./" names the folder itself, which is no link
    at.pop_back();
    std::deque<std::string> ahead;
    for (const std::string_view part : nameParts(target)) ahead.emplace_back(part);
    int hops = 0;
    while (!ahead.empty()) {
        const std::string part = std::move(ahead.front());
        ahead.pop_front();
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(part);
        std::string path;
        for (const std::string& p : at) path += (path.empty() ? "" : "/") + p;
        const std::optional<std::string> next = readLink(path);
        if (!next) continue;
        if (++hops > kMaxLinkHops || next->empty() || next->front() == '/') return false;
        // The link's own target goes on from the folder the link lives in.
        at.pop_back();
        const std::vector<std::string_view> nextParts = nameParts(*next);
        ahead.insert(ahead.begin(), nextParts.begin(), nextParts.end());
    }
    return true;
}

// The links the working folder holds (see extractArchive), read as they are now.
std::optional<std::string> linkInWorkingFolder(const std::string& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) return std::nullopt;
    std::string target(static_cast<size_t>(facts.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    // A target that changed size meanwhile reads as empty, which no check lets through.
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return std::string();
    target.resize(static_cast<size_t>(length));
    return target;
}

// After the last entry: a link made early can lead out by way of one made later ("e -> d/.."
// before "d -> ."), and a hard link can give a link a shallower place. Every link now in the
// working folder is followed again through all the others. The reason for refusing, if any.
std::optional<std::string> linkLeadingOut() {
    namespace fs = std::filesystem;
    const std::string unlisted = "the unpacked folder cannot be listed";
    std::error_code error;
    fs::recursive_directory_iterator it(".", fs::directory_options::none, error);
    if (error) return unlisted;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) return unlisted;
        if (!it->is_symlink(error)) continue;
        const std::string name = it->path().lexically_relative(".").string();
        const std::optional<std::string> target = linkInWorkingFolder(name);
        if (!target || !leadsInside(name, *target, linkInWorkingFolder)) {
            return "the link \"" + name + "\" leads outside the folder (or round in circles)";
        }
    }
    if (error) return unlisted;
    return std::nullopt;
}

bool isOutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

struct ReadArchive {
    archive* handle = archive_read_new();
    ~ReadArchive() { archive_read_free(handle); }
};

struct WriteDisk {
    archive* handle = archive_write_disk_new();
    ~WriteDisk() { archive_write_free(handle); }
};

std::string errorOf(archive* handle) {
    const char* text = archive_error_string(handle);
    return text != nullptr ? text : "unknown error";
}

ExtractResult failed(std::string reason) { return {false, std::move(reason), false}; }
ExtractResult outOfSpace(std::string reason) { return {false, std::move(reason), true}; }

// A failed write names its cause; running out of room is told apart for the user.
ExtractResult writeFailed(archive* out, const std::string& what) {
    const std::string reason = what + ": " + errorOf(out);
    return isOutOfSpace(archive_errno(out)) ? outOfSpace(reason) : failed(reason);
}

std::string describe(uint64_t index, const std::string& name) {
    return "entry " + std::to_string(index) + " \"" + name + "\"";
}

// Copies the entry's contents, counting the bytes against the cap as they arrive: a compressed
// entry's announced size is not to be trusted. libarchive reports a failed or short write, and a
// bad checksum, as a mere warning; any of them leaves a file that is not the archive's.
ExtractResult copyData(archive* in, archive* out, uint64_t& written, const ExtractLimits& limits,
                       const std::string& what) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return {true, {}, false};
        if (r != ARCHIVE_OK) return failed(what + " cannot be read: " + errorOf(in));
        written += size;
        if (limits.maxBytes && written > *limits.maxBytes) return outOfSpace(what + " goes over the space left");
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
            return writeFailed(out, what + " cannot be written");
        }
    }
}

// Runs on a thread of its own whose working folder is the target folder (see extractArchive).
ExtractResult extractIntoWorkingFolder(archive* in, const ExtractLimits& limits) {
    WriteDisk out;
    if (out.handle == nullptr) return failed("out of memory");
    archive_write_disk_set_options(out.handle, kExtractFlags);
    uint64_t entries = 0;
    uint64_t written = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF) break;
        // A header warning is about the name's character set (an old zip's code page): the name
        // still arrives, and its contents are checked as strictly as any other's.
        if (r < ARCHIVE_WARN) return failed("unreadable archive: " + errorOf(in));
        ++entries;
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName != nullptr ? rawName : "";
        const std::string what = describe(entries, name);
        if (entries > limits.maxEntries) return failed("more than " + std::to_string(limits.maxEntries) + " entries");

        const auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        // A hard link names the entry it shares; tar leaves its own type unset.
        const bool allowed = type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK || (hardlink != nullptr && type == 0);
        if (!allowed) return failed(what + " is no file, folder or link");
        if (!isContainedEntryName(name)) return failed(what + " leaves the folder");
        if (nameParts(name).empty()) {
            // "./": the folder itself, which exists already.
            if (type != AE_IFDIR) return failed(what + " has no name");
            archive_read_data_skip(in);
            continue;
        }
        if (hardlink != nullptr && !isContainedEntryName(hardlink)) {
            return failed(what + " links to a file outside the folder");
        }
        if (type == AE_IFLNK) {
            // Through the links made so far: "d -> ." makes "d/d/../.." the folder's parent.
            const char* target = archive_entry_symlink(entry);
            if (target == nullptr || !leadsInside(name, target, linkInWorkingFolder)) {
                return failed(what + " points outside the folder");
            }
        }
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 && limits.maxBytes &&
            written + static_cast<uint64_t>(archive_entry_size(entry)) > *limits.maxBytes) {
            return outOfSpace(what + " claims more bytes than the space left");
        }
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

        if (archive_write_header(out.handle, entry) != ARCHIVE_OK) return writeFailed(out.handle, what + " cannot be made");
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            ExtractResult copied = copyData(in, out.handle, written, limits, what);
            if (!copied.ok) return copied;
        }
        if (archive_write_finish_entry(out.handle) != ARCHIVE_OK) {
            return writeFailed(out.handle, what + " cannot be finished");
        }
    }
    if (archive_write_close(out.handle) != ARCHIVE_OK) return writeFailed(out.handle, "cannot finish");
    if (const std::optional<std::string> reason = linkLeadingOut()) return failed(*reason);
    return {true, {}, false};
}

}  // namespace

bool isContainedEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    for (const std::string_view part : nameParts(name)) {
        if (part == "..") return false;
    }
    return true;
}

bool isContainedLinkTarget(const std::string& entryName, const std::string& target) {
    return leadsInside(entryName, target, [](const std::string&) { return std::nullopt; });
}

ExtractResult extractArchive(const std::string& archivePath, const std::string& folder, const ExtractLimits& limits) {
    ExtractResult result;
    // libarchive's checks work on names relative to the working folder, which the whole process
    // shares. A thread of our own that stops sharing it (unshare CLONE_FS) can enter the target
    // folder without moving any other thread.
    std::thread worker([&] {
        ReadArchive in;
        if (in.handle == nullptr) {
            result = failed("out of memory");
            return;
        }
        // Every format but mtree, whose entries name files on this computer to read the contents
        // from, and raw, which takes any file for an archive.
        archive_read_support_filter_all(in.handle);
        for (auto support : {archive_read_support_format_7zip, archive_read_support_format_ar,
                             archive_read_support_format_cab, archive_read_support_format_cpio,
                             archive_read_support_format_iso9660, archive_read_support_format_lha,
                             archive_read_support_format_rar, archive_read_support_format_rar5,
                             archive_read_support_format_tar, archive_read_support_format_warc,
                             archive_read_support_format_xar, archive_read_support_format_zip}) {
            support(in.handle);
        }
        if (archive_read_open_filename(in.handle, archivePath.c_str(), 1 << 16) != ARCHIVE_OK) {
            result = failed("not an archive: " + errorOf(in.handle));
            return;
        }
        const int target = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (target < 0) {
            result = failed("the folder cannot be opened");
            return;
        }
        const bool entered = ::unshare(CLONE_FS) == 0 && ::fchdir(target) == 0;
        result = entered ? extractIntoWorkingFolder(in.handle, limits) : failed("the folder cannot be entered");
        // libarchive closes the files it wrote without asking how that went. Flushing the volume
        // through a descriptor opened before the first write brings up any write the disk
        // refused since (a full network share, a disk error), and makes the files durable
        // before the caller moves them into place.
        if (result.ok && ::syncfs(target) != 0) {
            const int error = errno;
            const std::string reason = std::string("the unpacked files cannot be written to the disk: ") + std::strerror(error);
            result = isOutOfSpace(error) ? outOfSpace(reason) : failed(reason);
        }
        ::close(target);
    });
    worker.join();
    return result;
}

}  // namespace qn::platform
