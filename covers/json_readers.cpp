/*
 * Turns a JSON value of unknown type into a 32-bit int or no value. jsonInt picks the conversion
 * by the stored type, and intMember looks the member up first and passes it on.
 */
#include "covers/json_readers.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/text.h"

namespace qn::covers {
namespace {

// Used with int64_t and double. Both hold the two 32-bit limits exactly, so the comparison is
// exact and the cast after it cannot overflow.
template <typename T>
std::optional<int32_t> inRange(T value) {
    if (value < static_cast<T>(std::numeric_limits<int32_t>::min()) ||
        value > static_cast<T>(std::numeric_limits<int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

std::optional<int32_t> jsonInt(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
        return inRange(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        const uint64_t number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return static_cast<int32_t>(number);
    }
    case nlohmann::json::value_t::number_float: {
        // Truncated before the range test, so 2147483647.9 becomes 2147483647 and is kept.
        const double number = std::trunc(value.get<double>());
        // NaN is false against every bound, so the range test alone would let it through.
        if (std::isnan(number)) return std::nullopt;
        return inRange(number);
    }
    case nlohmann::json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        std::optional<int32_t> number = parseInt(text);
        // parseInt clamps to the 32-bit range; a text beyond it is not a count we can use.
        if (number && (*number == std::numeric_limits<int32_t>::max() ||
                       *number == std::numeric_limits<int32_t>::min())) {
            // "2147483648" is clamped to 2147483647 but read here as 2147483648, so it is dropped,
            // while "2147483647" agrees and stays. Text beyond 64 bits saturates and still
            // differs.
            if (std::strtoll(trim(text).c_str(), nullptr, 10) != *number) return std::nullopt;
        }
        return number;
    }
    default:
        return std::nullopt;
    }
}

std::optional<int32_t> intMember(const nlohmann::json& value, const char* name) {
    const nlohmann::json* found = findMember(value, name);
    return found ? jsonInt(*found) : std::nullopt;
}

}  // namespace qn::covers
