#include "storefronts/store_requests.h"

#include <nlohmann/json.hpp>

#include "storefronts/bounded_json.h"

namespace qn::storefronts {

nlohmann::json requestJson(const std::string& label, const http::Request& request) {
    const http::Response response = http::request(request);
    // A body cut short could still parse as a smaller, wrong answer: it counts as no reply.
    if (response.status < 0 || !response.error.empty()) throw StoreError(label + ": " + response.error);
    if (response.status < 200 || response.status > 299) {
        throw StoreError(label + " HTTP " + std::to_string(response.status));
    }
    std::optional<nlohmann::json> answer = parseJson(response.body);
    if (!answer || !answer->is_object()) throw StoreError(label + " response could not be read.");
    return std::move(*answer);
}

std::optional<nlohmann::json> parseJson(const std::string& text) {
    return parseJsonWithin(text);
}

std::string jsonString(const nlohmann::json& value, const std::string& key) {
    if (!value.is_object()) return {};
    const auto member = value.find(key);
    if (member == value.end()) return {};
    if (member->is_string()) return member->get_ref<const std::string&>();
    if (member->is_number_unsigned()) return std::to_string(member->get<uint64_t>());
    if (member->is_number_integer()) return std::to_string(member->get<int64_t>());
    return {};
}

}  // namespace qn::storefronts
