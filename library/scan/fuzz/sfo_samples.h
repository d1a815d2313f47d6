#pragma once
// PARAM.SFO files for the reader's tests and its random-input run: well-formed ones laid out as
// the format says, and the crafted megabyte whose 4096 entries all point into one long key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qn::test {

inline void putSfoU16(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline void putSfoU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct SfoEntry {
    std::string key;
    std::string value;  // stored as is, data length = its size
};

// Header, index entries, key table, then data table.
inline std::string makeSfo(const std::vector<SfoEntry>& entries) {
    std::string keys;
    std::string data;
    std::string bytes(20 + 16 * entries.size(), '\0');
    const size_t keyTable = bytes.size();
    for (const SfoEntry& e : entries) keys += e.key + '\0';
    const size_t dataTable = keyTable + keys.size();
    size_t keyOffset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 20 + 16 * i;
        putSfoU16(bytes, at, static_cast<uint32_t>(keyOffset));
        putSfoU32(bytes, at + 4, static_cast<uint32_t>(entries[i].value.size()));
        putSfoU32(bytes, at + 8, static_cast<uint32_t>(entries[i].value.size()));
        putSfoU32(bytes, at + 12, static_cast<uint32_t>(data.size()));
        keyOffset += entries[i].key.size() + 1;
        data += entries[i].value;
    }
    bytes[1] = 'P';
    bytes[2] = 'S';
    bytes[3] = 'F';
    putSfoU32(bytes, 8, static_cast<uint32_t>(keyTable));
    putSfoU32(bytes, 12, static_cast<uint32_t>(dataTable));
    putSfoU32(bytes, 16, static_cast<uint32_t>(entries.size()));
    return bytes + keys + data;
}

// 1 MiB: 4096 entries whose keys start at 4096 different places of one run of letters without a
// NUL, each with a value that runs to the end of the file. Copying each key and value costs
// gigabytes.
inline std::string sfoWithRunawayKeys() {
    constexpr size_t kSize = 1 << 20;
    constexpr uint32_t kEntries = 4096;
    std::string bytes(kSize, 'A');
    std::fill(bytes.begin(), bytes.begin() + 20 + 16 * kEntries, '\0');
    bytes[1] = 'P';
    bytes[2] = 'S';
    bytes[3] = 'F';
    const uint32_t tables = 20 + 16 * kEntries;
    putSfoU32(bytes, 8, tables);
    putSfoU32(bytes, 12, tables);
    putSfoU32(bytes, 16, kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) {
        const size_t at = 20 + 16 * i;
        putSfoU16(bytes, at, i * 16);
        putSfoU32(bytes, at + 4, static_cast<uint32_t>(kSize - tables - i * 16));
        putSfoU32(bytes, at + 12, i * 16);
    }
    return bytes;
}

}  // namespace qn::test
