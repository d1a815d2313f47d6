#include "library/scan/param_sfo.h"

#include <string_view>

#include "foundation/text.h"

namespace qn::scanner {
namespace {

constexpr uint32_t kSfoMagic = 0x46535000;  // "\0PSF"
constexpr size_t kHeaderSize = 20;
constexpr size_t kEntrySize = 16;
constexpr size_t kLastEntryOffset = 65540;  // at most 4096 entries, whatever the count says

uint16_t readU16LE(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                 (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// Whether the key stored at the offset is the name: the name's bytes, then a NUL or the file's end.
// Compared where it lies: a key without its NUL could otherwise run on to the end of the file.
bool keyIs(const std::string& bytes, uint64_t at, std::string_view name) {
    if (at >= bytes.size() || bytes.size() - at < name.size()) return false;
    if (std::string_view(bytes).substr(at, name.size()) != name) return false;
    const uint64_t end = at + name.size();
    return end == bytes.size() || bytes[end] == '\0';
}

}  // namespace

std::optional<uint32_t> readU32LE(const std::string& bytes, size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

std::optional<ParamSfo> parseParamSfo(const std::string& bytes) {
    const uint64_t size = bytes.size();
    if (size < kHeaderSize || readU32LE(bytes, 0) != kSfoMagic) return std::nullopt;
    const uint64_t keyTable = *readU32LE(bytes, 8);
    const uint64_t dataTable = *readU32LE(bytes, 12);
    const uint64_t count = *readU32LE(bytes, 16);
    if (count == 0) return std::nullopt;

    // Only the three values the library uses are kept; a later entry with the same key replaces
    // an earlier one.
    struct Wanted {
        std::string_view key;
        std::string ParamSfo::*field;
    };
    static constexpr Wanted kWanted[] = {
        {"TITLE", &ParamSfo::title}, {"TITLE_ID", &ParamSfo::titleId}, {"CATEGORY", &ParamSfo::category}};
    ParamSfo values;
    bool any = false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = kHeaderSize + kEntrySize * i;
        if (entry > kLastEntryOffset || entry + kEntrySize > size) break;
        const uint64_t keyAt = keyTable + readU16LE(bytes, entry);
        const Wanted* wanted = nullptr;
        for (const Wanted& candidate : kWanted) {
            if (keyIs(bytes, keyAt, candidate.key)) wanted = &candidate;
        }
        if (wanted == nullptr) continue;
        const uint64_t length = *readU32LE(bytes, entry + 4);
        const uint64_t valueAt = dataTable + *readU32LE(bytes, entry + 12);
        if (valueAt > size || length > size - valueAt || length > kLongestParamSfoValue) continue;
        std::string value = bytes.substr(valueAt, length);
        while (!value.empty() && value.back() == '\0') value.pop_back();
        value = trim(value);
        if (value.empty()) continue;
        values.*(wanted->field) = std::move(value);
        any = true;
    }
    if (!any) return std::nullopt;
    return values;
}

}  // namespace qn::scanner
