/*
 * Assembles a complete HTTP/1.1 answer as one string, the reason phrase chosen from the status
 * code.
 */
#include "streaming/net/http_response.h"

namespace qn::net {

std::string httpReason(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        default: return status > 404 ? "Conflict" : "OK";
    }
}

std::string jsonHttpResponse(int status, const std::string& body) {
    // size() counts bytes, as Content-Length requires, so a body with multibyte UTF-8 text still
    // gets the right length.
    return "HTTP/1.1 " + std::to_string(status) + " " + httpReason(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace qn::net
