#pragma once
// The guest's blocking HTTP client for the host's JSON interface (port 28765) and the relay's
// endpoints, over the program's web transport: one request per call, plain or over verified TLS.
// Secure requests go through the proxy the environment names (https_proxy, no_proxy); plain ones,
// which reach a host on the local network, always go direct. Request bodies are JSON text; answers
// are returned raw, whatever their status.
#include <atomic>
#include <cstdint>
#include <string>

namespace qn::guest {

struct HttpResult {
    int status = 0;     // 0 when no answer arrived
    std::string body;   // raw bytes
    std::string error;  // empty when an answer arrived, whatever its status
    // The server was reached and closed or reset the connection before a whole answer came (not
    // a time-out): the request may be asked again on a new connection.
    bool cutOff = false;
    // Nothing came back in time (no connection, or no answer on one), or the connection broke
    // before a whole answer came: on a network that loses packets the request or its answer may
    // have been lost on the way while the server is there. A server that refuses the connection,
    // or answers at all, was heard.
    bool lost = false;
};

// Failure texts of httpRequest.
inline constexpr const char* kConnectText = "connect";
inline constexpr const char* kBadRequestText = "Could not open HTTP request";
inline constexpr const char* kNoAnswerText = "no answer";
inline constexpr const char* kTooLargeText = "answer too large";
inline constexpr const char* kLeftText = "left";

// Bodies above this are refused ("answer too large").
inline constexpr size_t kMaxAnswerBytes = 1 << 20;
// The longest a request to a host on the local network may take, however slowly its answer
// trickles in: as long as the host gives a request to arrive. The relay's requests take their own.
inline constexpr unsigned kRequestDeadlineMs = 10000;

// One request. extraHeaders are whole lines, each ending in CR LF. A non-empty body goes with
// "Content-Type: application/json". Connecting may take timeoutMs, each stretch of the exchange in
// which nothing moves twice that, and the whole request deadlineMs.
// Errors: kConnectText (the host could not be reached), kBadRequestText (a method, path or header
// line that would not make a well-formed request), kNoAnswerText (nothing readable came back in
// time; "no answer (<reason>)" when a secure connection could not be made), kTooLargeText,
// kLeftText (*cancel turned true: the request ends within about 50 ms of it, at any stage).
HttpResult httpRequest(const std::string& host, uint16_t port, bool https, const std::string& method,
                       const std::string& pathAndQuery, const std::string& body,
                       const std::string& extraHeaders, unsigned timeoutMs,
                       const std::atomic<bool>* cancel = nullptr, unsigned deadlineMs = kRequestDeadlineMs);

inline constexpr uint16_t kHostPort = 28765;
// How long a request to a host's JSON interface may take to connect.
inline constexpr unsigned kHostRequestTimeoutMs = 4000;

// A request to a host's JSON interface: plain HTTP on port 28765, kHostRequestTimeoutMs, the failures to connect
// and to get an answer told in the player's words.
HttpResult hostRequest(const std::string& host, const std::string& method, const std::string& path,
                       const std::string& body, const std::atomic<bool>* cancel = nullptr);
// The same on another port (the texts name it).
HttpResult hostRequest(const std::string& host, uint16_t port, const std::string& method, const std::string& path,
                       const std::string& body, const std::atomic<bool>* cancel = nullptr,
                       unsigned deadlineMs = kRequestDeadlineMs);

// A host name or address that may stand in a request's address: letters, digits, '.', '-', '_'
// and ':' only.
bool isValidHostName(const std::string& host);
// A request target ("/path?query") that is one printable word: a blank, a control byte or a line
// break in it would change what the request says.
bool isValidRequestTarget(const std::string& target);
// The address of host:port's root for the web transport ("https://relay.example:8443/"), an
// address with ':' (IPv6) in brackets.
std::string serverUrl(const std::string& host, uint16_t port, bool https);

// The pairing status query for a device id; the id is escaped, so an id file holding "&", "#" or
// a blank cannot break the query (hex and GUID ids pass unchanged).
std::string pairStatusPath(const std::string& deviceId);

}  // namespace qn::guest
