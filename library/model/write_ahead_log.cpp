/*
 * Finds the committed pages of a SQLite write-ahead log and copies them into the database file.
 * The reading pass checks the header, then follows the frames with one running checksum and
 * remembers where each page image starts, not its bytes. The folding pass runs that reading first,
 * opens the log again to fetch the images at those offsets, and trims the file last, once its own
 * handle is closed.
 */
#include "library/model/write_ahead_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/byte_order.h"
#include "library/model/sqlite_file_format.h"

namespace qn {
namespace {

using namespace sqlite_file;

constexpr size_t kLogHeader = kLogHeaderBytes;
constexpr size_t kFrameHeader = kFrameHeaderBytes;

using OpenFile = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// The log's running checksum over `count` bytes (a multiple of 8), on from `sums`.
void addToChecksum(bool bigEndianWords, const unsigned char* bytes, size_t count, uint32_t (&sums)[2]) {
    for (size_t i = 0; i + 8 <= count; i += 8) {
        const uint32_t first = bigEndianWords ? bigEndian32(bytes + i) : littleEndian32(bytes + i);
        const uint32_t second = bigEndianWords ? bigEndian32(bytes + i + 4) : littleEndian32(bytes + i + 4);
        // The second sum takes in the first as just updated, so these two lines cannot trade
        // places. From {0, 0}, the words 1 and 2 give {1, 3}, and 3 and 4 after them give {7, 14};
        // overflow wraps at 32 bits.
        sums[0] += first + sums[1];
        sums[1] += second + sums[0];
    }
}

}  // namespace

LoggedPages readLoggedPages(const std::string& log) {
    LoggedPages logged;
    OpenFile in(std::fopen(log.c_str(), "rbe"), std::fclose);
    unsigned char header[kLogHeader];
    if (!in || std::fread(header, 1, kLogHeader, in.get()) != kLogHeader) return logged;
    const uint32_t magic = bigEndian32(header);
    const uint32_t pageSize = bigEndian32(header + kLogPageSizeAt);
    // The lowest bit of the magic number only chooses the byte order of the checksum's words; the
    // header's fields are big-endian either way.
    if ((magic & ~1u) != kLogMagic || bigEndian32(header + kLogFormatAt) != kLogFormat || !isPageSize(pageSize)) return logged;
    const bool bigEndianWords = (magic & 1) != 0;
    uint32_t sums[2] = {0, 0};
    addToChecksum(bigEndianWords, header, kLogChecksumAt, sums);
    if (sums[0] != bigEndian32(header + kLogChecksumAt) || sums[1] != bigEndian32(header + kLogChecksumAt + 4)) return logged;

    // The frames of the transaction being read, until its last frame commits it.
    std::unordered_map<uint32_t, uint64_t> pending;
    std::vector<unsigned char> frame(kFrameHeader + pageSize);
    for (uint64_t at = kLogHeader;; at += frame.size()) {
        if (std::fread(frame.data(), 1, frame.size(), in.get()) != frame.size()) break;
        const uint32_t page = bigEndian32(frame.data() + kFramePageAt);
        const uint32_t committedPages = bigEndian32(frame.data() + kFrameCommitAt);
        // A frame left from before the log was last started over carries the salts of then.
        if (page == 0 || std::memcmp(frame.data() + kFrameSaltsAt, header + kLogSaltsAt, 8) != 0) break;
        // The bytes before the salts and the page image are summed, on from the sums of the header
        // and the earlier frames, so one bad frame ends the log: nothing after it could be
        // verified.
        addToChecksum(bigEndianWords, frame.data(), kFrameSaltsAt, sums);
        addToChecksum(bigEndianWords, frame.data() + kFrameHeader, pageSize, sums);
        if (sums[0] != bigEndian32(frame.data() + kFrameChecksumAt) || sums[1] != bigEndian32(frame.data() + kFrameChecksumAt + 4)) break;
        // With 4096-byte pages, a 32-byte log header and 24-byte frame headers, the first image
        // starts at 56 and the second at 4176. A page written twice in a transaction keeps its
        // later copy.
        pending[page] = at + kFrameHeader;
        if (committedPages == 0) continue;
        // Frames still pending when the loop ends never get here, so an unfinished transaction
        // leaves no trace.
        for (const auto& [number, offset] : pending) logged.pages[number] = offset;
        pending.clear();
        logged.databasePages = committedPages;
    }
    if (logged.empty()) {
        logged.pages.clear();
        return logged;
    }
    logged.pageSize = pageSize;
    // Pages past the database's end at the last commit are no longer part of it.
    std::erase_if(logged.pages, [&](const auto& entry) { return entry.first > logged.databasePages; });
    return logged;
}

bool foldLogInto(const std::string& file, const std::string& log, FoldFailure& kind, std::string& why) {
    const LoggedPages logged = readLoggedPages(log);
    if (logged.empty()) return true;
    OpenFile from(std::fopen(log.c_str(), "rbe"), std::fclose);
    OpenFile into(std::fopen(file.c_str(), "r+be"), std::fclose);
    if (!from || !into) {
        kind = FoldFailure::Other;
        why = std::strerror(errno);
        return false;
    }
    // In the order of the pages, so that the file grows page by page.
    std::vector<std::pair<uint32_t, uint64_t>> pages(logged.pages.begin(), logged.pages.end());
    std::sort(pages.begin(), pages.end());
    std::vector<unsigned char> page(logged.pageSize);
    for (const auto& [number, offset] : pages) {
        const bool copied = std::fseek(from.get(), static_cast<long>(offset), SEEK_SET) == 0 &&
                            std::fread(page.data(), 1, page.size(), from.get()) == page.size() &&
                            std::fseek(into.get(), static_cast<long>(number - 1) * logged.pageSize, SEEK_SET) == 0 &&
                            std::fwrite(page.data(), 1, page.size(), into.get()) == page.size();
        if (!copied) {
            kind = errno == ENOSPC || errno == EDQUOT ? FoldFailure::DiskFull : FoldFailure::Other;
            why = std::strerror(errno);
            return false;
        }
    }
    // Closing flushes what stdio still buffers, so a full drive may show only here, and the length
    // read below counts every page. The release keeps the deleter from closing the file twice.
    if (std::fclose(into.release()) != 0) {
        kind = errno == ENOSPC || errno == EDQUOT ? FoldFailure::DiskFull : FoldFailure::Other;
        why = std::strerror(errno);
        return false;
    }
    const uint64_t length = static_cast<uint64_t>(logged.databasePages) * logged.pageSize;
    std::error_code error;
    // On failure file_size gives the largest value, so the error is tested too before the file is
    // cut.
    if (std::filesystem::file_size(file, error) > length && !error) std::filesystem::resize_file(file, length, error);
    if (error) {
        kind = FoldFailure::Other;
        why = error.message();
        return false;
    }
    return true;
}

}  // namespace qn
