/*
 * Turns JSON values into text and into whole HTTP answers for peers.
 */
#include "streaming/host/json_answer.h"

#include <nlohmann/json.hpp>

#include "streaming/net/http_response.h"

namespace qn::host {

std::string compactJson(const nlohmann::json& value) {
    // Indent -1 keeps it on one line; the default strict handler would throw on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string writeHttpResponse(int status, const nlohmann::json& value) {
    return net::jsonHttpResponse(status, compactJson(value));
}

nlohmann::json errorBody(const std::string& text) {
    return {{"ok", false}, {"error", text}};
}

}  // namespace qn::host
