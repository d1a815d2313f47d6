#pragma once
// The answers of the host's JSON interface and the relay: a status line, exactly three headers
// (JSON content type, length, "Connection: close") and the body. Peers read these bytes as they
// are, so nothing else is ever added.
#include <string>

namespace qn::net {

// 400 "Bad Request", 403 "Forbidden", 404 "Not Found", 429 "Too Many Requests", any other code
// above 404 "Conflict", everything else "OK".
std::string httpReason(int status);

// The whole answer for a JSON body that is already text.
std::string jsonHttpResponse(int status, const std::string& body);

}  // namespace qn::net
