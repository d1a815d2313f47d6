#include "library/scan/param_sfo.h"

#include <map>

#include "foundation/text.h"

namespace qn::scanner {
namespace {

constexpr uint32_t kMagic = 0x46535000;  // "\0PSF"
constexpr size_t kHeaderSize = 20;
constexpr size_t kEntrySize = 16;
constexpr size_t kLastEntryOffset = 65540;  // at most 4096 entries, whatever the count says

uint16_t readU16LE(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                 (static_cast<unsigned char>(bytes[offset + 1]) << 8));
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
    if (size < kHeaderSize || readU32LE(bytes, 0) != kMagic) return std::nullopt;
    const uint64_t keyTable = *readU32LE(bytes, 8);
    const uint64_t dataTable = *readU32LE(bytes, 12);
    const uint64_t count = *readU32LE(bytes, 16);
    if (count == 0) return std::nullopt;

    std::map<std::string, std::string> values;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = kHeaderSize + kEntrySize * i;
        if (entry > kLastEntryOffset || entry + kEntrySize > size) break;
        const uint64_t keyAt = keyTable + readU16LE(bytes, entry);
        if (keyAt >= size) continue;
        const size_t keyEnd = bytes.find('\0', keyAt);
        const std::string key =
            bytes.substr(keyAt, keyEnd == std::string::npos ? std::string::npos : keyEnd - keyAt);
        if (key.empty()) continue;
        const uint64_t length = *readU32LE(bytes, entry + 4);
        const uint64_t valueAt = dataTable + *readU32LE(bytes, entry + 12);
        if (valueAt > size || length > size - valueAt) continue;
        std::string value = bytes.substr(valueAt, length);
        while (!value.empty() && value.back() == '\0') value.pop_back();
        if (!value.empty()) values[key] = std::move(value);
    }
    if (values.empty()) return std::nullopt;

    auto valueOf = [&](const char* key) {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : trim(found->second);
    };
    return ParamSfo{valueOf("TITLE"), valueOf("TITLE_ID"), valueOf("CATEGORY")};
}

}  // namespace qn::scanner
