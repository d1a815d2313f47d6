#include "foundation/json_members.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace qn {

std::optional<nlohmann::json> parseJson(const std::string& text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

const nlohmann::json* findMember(const nlohmann::json& value, const std::string& name) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

std::string stringMember(const nlohmann::json& value, const std::string& name) {
    const nlohmann::json* member = findMember(value, name);
    return member != nullptr && member->is_string() ? member->get<std::string>() : std::string();
}

double numberMember(const nlohmann::json& value, const std::string& name) {
    const nlohmann::json* member = findMember(value, name);
    return member != nullptr && member->is_number() ? member->get<double>() : 0.0;
}

std::optional<int32_t> int32Member(const nlohmann::json& value, const std::string& name) {
    const nlohmann::json* member = findMember(value, name);
    if (member == nullptr) return std::nullopt;
    if (member->is_number_unsigned()) {
        const uint64_t n = member->get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return static_cast<int32_t>(n);
    }
    if (member->is_number_integer()) {
        const int64_t n = member->get<int64_t>();
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return std::nullopt;
        return static_cast<int32_t>(n);
    }
    return std::nullopt;
}

std::string textMember(const nlohmann::json& value, const std::string& name) {
    const nlohmann::json* member = findMember(value, name);
    if (member == nullptr) return {};
    if (member->is_string()) return member->get_ref<const std::string&>();
    if (member->is_number_unsigned()) return std::to_string(member->get<uint64_t>());
    if (member->is_number_integer()) return std::to_string(member->get<int64_t>());
    return {};
}

}  // namespace qn
