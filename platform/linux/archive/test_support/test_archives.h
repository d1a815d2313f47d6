#pragma once
// Test support: archives written on the spot with libarchive (zip or tar), entries as given, also
// the hostile ones a server could send (names that climb out, absolute names, links out, devices),
// and a tar whose header claims far more bytes than follow. Header-only, for tests.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qn::test {

struct TestEntry {
    TestEntry(std::string name_, std::string data_ = "", unsigned type_ = AE_IFREG, std::string link_ = "",
              std::string hardlink_ = "")
        : name(std::move(name_)), data(std::move(data_)), type(type_), link(std::move(link_)),
          hardlink(std::move(hardlink_)) {}

    std::string name;
    std::string data;   // contents of a file
    unsigned type;      // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO
    std::string link;   // target of a symbolic link
    std::string hardlink;  // set: a hard link to this name
};

enum class ArchiveKind { Zip, Tar, TarGz };

// False when libarchive refuses an entry or the file cannot be written.
inline bool writeTestArchive(const std::string& path, ArchiveKind kind, const std::vector<TestEntry>& entries) {
    archive* out = archive_write_new();
    if (kind == ArchiveKind::Zip) {
        archive_write_set_format_zip(out);
    } else {
        archive_write_set_format_pax_restricted(out);
        if (kind == ArchiveKind::TarGz) archive_write_add_filter_gzip(out);
    }
    bool ok = archive_write_open_filename(out, path.c_str()) == ARCHIVE_OK;
    for (const TestEntry& e : entries) {
        if (!ok) break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
        if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
        const bool hasData = e.type == AE_IFREG && e.hardlink.empty();
        archive_entry_set_size(entry, hasData ? static_cast<la_int64_t>(e.data.size()) : 0);
        ok = archive_write_header(out, entry) == ARCHIVE_OK;
        if (ok && hasData && !e.data.empty()) {
            ok = archive_write_data(out, e.data.data(), e.data.size()) == static_cast<la_ssize_t>(e.data.size());
        }
        archive_entry_free(entry);
    }
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    return ok;
}

// A tar of one file whose header says it holds 8 GiB - 1 bytes, followed by only `followingBytes`.
inline bool writeTarClaimingHugeSize(const std::string& path, const std::string& name, size_t followingBytes) {
    char header[512] = {};
    std::snprintf(header, 100, "%s", name.c_str());
    std::memcpy(header + 100, "0000644", 8);
    std::memcpy(header + 108, "0001750", 8);
    std::memcpy(header + 116, "0001750", 8);
    std::memcpy(header + 124, "77777777777", 12);
    std::memcpy(header + 136, "14000000000", 12);
    header[156] = '0';
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    std::snprintf(header + 148, 8, "%06o", sum);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    const std::string data(followingBytes, 'x');
    ok = ok && std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace qn::test
