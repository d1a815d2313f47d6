#pragma once
// The PARAM.SFO reader: the title, title id and category of a PlayStation 3 game folder.
// Every offset and length read from the file is checked against its size, so a truncated or
// hostile file gives no value or fewer values, never a read outside the bytes. Keys are compared
// where they lie and only the three values are copied, each at most kLongestParamSfoValue bytes,
// so the work and memory stay proportional to the entry count (at most 4096), whatever the
// offsets say.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qn::scanner {

struct ParamSfo {
    std::string title;     // "TITLE"
    std::string titleId;   // "TITLE_ID"
    std::string category;  // "CATEGORY"
};

// Longer than any real value (titles hold at most 128 bytes); a longer one is skipped.
constexpr uint64_t kLongestParamSfoValue = 1024;

// The little-endian u32 at the offset; no value when it does not lie wholly inside the bytes.
std::optional<uint32_t> readU32LE(const std::string& bytes, size_t offset);

// No value for bytes that are not a PARAM.SFO or that hold none of the three values. Values lose
// their trailing NULs and surrounding blanks; an empty one counts as absent.
std::optional<ParamSfo> parseParamSfo(const std::string& bytes);

}  // namespace qn::scanner
