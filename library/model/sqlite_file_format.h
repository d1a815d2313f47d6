#pragma once
// The parts of SQLite's database file format that are read here without SQLite (a damaged file's
// pages, a log SQLite would not fold), named once. Numbers in the file are big-endian
// (foundation/byte_order.h) but for the log's checksums, whose word order its magic number gives.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qn::sqlite_file {

// The file's header: the first 100 bytes of page 1, before the first page's tree.
inline constexpr size_t kHeaderBytes = 100;
inline constexpr char kFormatName[] = "SQLite format 3";  // with its closing zero: the first 16 bytes
inline constexpr size_t kPageSizeAt = 16;       // 2 bytes; 1 stands for 65536
inline constexpr size_t kWriteVersionAt = 18;   // 1: a rollback journal, 2: a write-ahead log
inline constexpr size_t kReadVersionAt = 19;
inline constexpr size_t kReservedBytesAt = 20;  // the bytes each page keeps unused at its end
inline constexpr size_t kPayloadSharesAt = 21;  // 3 bytes the format fixes: 64, 32, 32
inline constexpr unsigned char kPayloadShares[3] = {64, 32, 32};
inline constexpr size_t kChangeCounterAt = 24;
inline constexpr size_t kPageCountAt = 28;      // holds while the counter at kValidForAt is the change counter
inline constexpr size_t kFirstTrunkAt = 32;     // the first page of the list of free pages
inline constexpr size_t kFreePageCountAt = 36;
inline constexpr size_t kSchemaFormatAt = 44;
inline constexpr uint32_t kNewestSchemaFormat = 4;
inline constexpr size_t kTextEncodingAt = 56;
inline constexpr uint32_t kUtf8 = 1;            // 0 before the first table
inline constexpr size_t kValidForAt = 92;

inline constexpr uint32_t kSmallestPage = 512;
inline constexpr uint32_t kLargestPage = 65536;
inline constexpr uint32_t kDefaultPageSize = 4096;

// The pages of a tree, by their first byte.
inline constexpr unsigned char kIndexInterior = 0x02;
inline constexpr unsigned char kTableInterior = 0x05;
inline constexpr unsigned char kIndexLeaf = 0x0A;
inline constexpr unsigned char kTableLeaf = 0x0D;
inline constexpr bool isTreePage(unsigned char kind) {
    return kind == kIndexInterior || kind == kTableInterior || kind == kIndexLeaf || kind == kTableLeaf;
}
inline constexpr bool isInterior(unsigned char kind) { return kind == kIndexInterior || kind == kTableInterior; }

// A tree page's header, from its first byte (past the file's header on page 1).
inline constexpr size_t kFirstFreeBlockAt = 1;
inline constexpr size_t kCellCountAt = 3;
inline constexpr size_t kContentStartAt = 5;    // 0 stands for 65536
inline constexpr size_t kRightChildAt = 8;      // an interior page's last child
inline constexpr size_t kLeafHeaderBytes = 8;
inline constexpr size_t kInteriorHeaderBytes = 12;
inline constexpr size_t treeHeaderBytes(unsigned char kind) {
    return isInterior(kind) ? kInteriorHeaderBytes : kLeafHeaderBytes;
}

// A page of the list of free pages (a trunk): the next trunk, then how many free pages it lists,
// then their numbers.
inline constexpr size_t kNextTrunkAt = 0;
inline constexpr size_t kTrunkLeafCountAt = 4;
inline constexpr size_t kTrunkLeavesAt = 8;

// The write-ahead log: its header, then frames of a header and a page each.
inline constexpr size_t kLogHeaderBytes = 32;
inline constexpr size_t kFrameHeaderBytes = 24;
inline constexpr uint32_t kLogMagic = 0x377f0682;  // the low bit: the checksums read the words big-endian
inline constexpr uint32_t kLogFormat = 3007000;
inline constexpr size_t kLogFormatAt = 4;
inline constexpr size_t kLogPageSizeAt = 8;
inline constexpr size_t kLogSaltsAt = 16;       // 8 bytes, which every frame of the log repeats
inline constexpr size_t kLogChecksumAt = 24;    // two words over the header's first 24 bytes
inline constexpr size_t kFramePageAt = 0;
inline constexpr size_t kFrameCommitAt = 4;     // the database's pages after a commit; 0 within one
inline constexpr size_t kFrameSaltsAt = 8;
inline constexpr size_t kFrameChecksumAt = 16;  // running over the log from its header on

// Whether SQLite takes the number as a page size.
inline constexpr bool isPageSize(uint32_t size) {
    return size >= kSmallestPage && size <= kLargestPage && (size & (size - 1)) == 0;
}

// A variable-length integer of the format at `at`, which moves past it; none when it runs past `end`.
inline std::optional<uint64_t> readVarint(const unsigned char* bytes, size_t& at, size_t end) {
    uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) return std::nullopt;
        const unsigned char byte = bytes[at++];
        if (i == 8) return value << 8 | byte;
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) return value;
    }
    return value;
}

}  // namespace qn::sqlite_file
