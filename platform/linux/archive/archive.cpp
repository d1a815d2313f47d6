#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <memory>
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

ExtractResult failed(std::string reason) { return {false, std::move(reason)}; }

std::string describe(uint64_t index, const std::string& name) {
    return "entry " + std::to_string(index) + " \"" + name + "\"";
}

// Copies the entry's contents, counting the bytes against the cap as they arrive: a compressed
// entry's announced size is not to be trusted.
ExtractResult copyData(archive* in, archive* out, uint64_t& written, const ExtractLimits& limits,
                       const std::string& what) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(in, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return {true, {}};
        if (r < ARCHIVE_WARN) return failed(what + " cannot be read: " + errorOf(in));
        written += size;
        if (limits.maxBytes && written > *limits.maxBytes) return failed(what + " goes over the space left");
        if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) {
            return failed(what + " cannot be written: " + errorOf(out));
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
            const char* target = archive_entry_symlink(entry);
            if (target == nullptr || !isContainedLinkTarget(name, target)) return failed(what + " points outside the folder");
        }
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 && limits.maxBytes &&
            written + static_cast<uint64_t>(archive_entry_size(entry)) > *limits.maxBytes) {
            return failed(what + " claims more bytes than the space left");
        }
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

        if (archive_write_header(out.handle, entry) < ARCHIVE_WARN) {
            return failed(what + " cannot be made: " + errorOf(out.handle));
        }
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            ExtractResult copied = copyData(in, out.handle, written, limits, what);
            if (!copied.ok) return copied;
        }
        if (archive_write_finish_entry(out.handle) < ARCHIVE_WARN) {
            return failed(what + " cannot be finished: " + errorOf(out.handle));
        }
    }
    if (archive_write_close(out.handle) < ARCHIVE_WARN) return failed("cannot finish: " + errorOf(out.handle));
    return {true, {}};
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
    if (!isContainedEntryName(entryName) || target.empty() || target.front() == '/' ||
        target.find('\0') != std::string::npos) {
        return false;
    }
    // The link lives in the entry's folder: its depth below the extraction folder.
    long depth = static_cast<long>(nameParts(entryName).size()) - 1;
    for (const std::string_view part : nameParts(target)) {
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return false;
    }
    return true;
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
        ::close(target);
        result = entered ? extractIntoWorkingFolder(in.handle, limits) : failed("the folder cannot be entered");
    });
    worker.join();
    return result;
}

}  // namespace qn::platform
