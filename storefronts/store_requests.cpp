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

}  // namespace qn::storefronts
