/*
 * Serves one pooled connection from start to end: the request is read within the host's limits,
 * routed with the peer's address, and the finished answer sent back.
 */
#include "streaming/host/http_connection.h"

#include "streaming/host/host_record.h"
#include "streaming/host/http_routes.h"
#include "streaming/net/http_request.h"

namespace qn::host {

void serveHttpConnection(Host& host, ConnectionPool::Connection& connection) {
    const platform::Socket& socket = *connection.socket();
    net::ByteSource source = connection.received();
    std::optional<net::HttpRequest> request = net::readHttpRequest(source, kHttpRequestLimits);
    // When no request could be read there is nothing to route, so the connection ends without an
    // answer.
    if (!request) return;
    std::string answer = routeHttp(host, request->line.method, request->line.path, request->line.query,
                                   request->body, connection.peer());
    // A peer that stops reading cannot hold the thread.
    platform::setSendTimeout(socket, kHttpRequestLimits.receiveTimeoutMs);
    platform::sendAll(socket, answer.data(), answer.size());
}

}  // namespace qn::host
