#include "streaming/host/http_connection.h"

#include <algorithm>

#include "foundation/log.h"
#include "streaming/host/host_record.h"
#include "streaming/host/http_routes.h"
#include "streaming/net/http_request.h"

namespace qn::host {

namespace {

// A request gets 3 s of silence per receive and 10 s in all; its body at most 64 KiB.
const net::HttpLimits kRequestLimits{};

void serve(Host& host, const platform::Socket& socket, const std::string& peer) {
    net::ByteSource source = net::socketSource(socket);
    std::optional<net::HttpRequest> request = net::readHttpRequest(source, kRequestLimits);
    if (!request) return;
    std::string answer = routeHttp(host, request->line.method, request->line.path, request->line.query,
                                   request->body, peer);
    // A peer that stops reading cannot hold the thread.
    platform::setSendTimeout(socket, kRequestLimits.receiveTimeoutMs);
    platform::sendAll(socket, answer.data(), answer.size());
}

}  // namespace

bool beginConnection(Host& host, const std::shared_ptr<platform::Socket>& socket) {
    std::lock_guard<std::mutex> lock(host.connectionsMutex);
    if (!host.running.load() || host.connections.size() >= kMaxConnections) return false;
    host.connections.push_back(socket);
    return true;
}

void endConnection(Host& host, const platform::Socket* socket) {
    {
        std::lock_guard<std::mutex> lock(host.connectionsMutex);
        std::erase_if(host.connections, [socket](const auto& open) { return open.get() == socket; });
    }
    host.connectionsChanged.notify_all();
}

void shutDownConnections(Host& host) {
    std::lock_guard<std::mutex> lock(host.connectionsMutex);
    for (const auto& socket : host.connections) socket->shutdown();
}

bool waitForConnections(Host& host, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(host.connectionsMutex);
    return host.connectionsChanged.wait_for(lock, limit, [&] { return host.connections.empty(); });
}

void httpClientThread(std::shared_ptr<Host> host, std::shared_ptr<platform::Socket> socket, std::string peer) {
    try {
        serve(*host, *socket, peer);
    } catch (const std::exception& e) {
        log("Streaming host: a connection from " + peer + " failed: " + e.what());
    } catch (...) {
        log("Streaming host: a connection from " + peer + " failed.");
    }
    // Out of the table first, so stop never shuts a descriptor that was closed and reused.
    endConnection(*host, socket.get());
    socket->close();
}

}  // namespace qn::host
