#pragma once
// JSON as the host writes it to peers: compact, keys in ascending order, UTF-8 as it is (bytes that
// are not UTF-8, possible only from a hand-edited file, become U+FFFD instead of failing).
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qn::host {

std::string compactJson(const nlohmann::json& value);
// The complete HTTP answer with a JSON body.
std::string writeHttpResponse(int status, const nlohmann::json& value);
// {"ok": false, "error": text}
nlohmann::json errorBody(const std::string& text);

}  // namespace qn::host
