// Random requests through the request reader and the router: every one is either answered with a
// well-formed JSON answer or closed, and nothing throws or crashes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

#include "foundation/paths.h"
#include "streaming/host/host_record.h"
#include "streaming/host/http_routes.h"
#include "streaming/host/paired_devices.h"
#include "streaming/net/http_request.h"

namespace qn::host {
namespace {

struct Template {
    const char* method;
    const char* target;
    const char* body;
};

// Well-formed requests for the mutator to damage. They name d1, which the test pairs, so that
// joins and stream starts can get past the "not paired" refusal.
const std::vector<Template> kTemplates = {
    {"GET", "/quarn/v1/status", ""},
    {"GET", "/quarn/v1/pair/status?deviceId=d1", ""},
    {"GET", "/quarn/v1/session?deviceId=d1", ""},
    {"GET", "/quarn/v1/pair/pending", ""},
    {"POST", "/quarn/v1/pair/request", R"({"deviceId":"d1","deviceName":"Phone","clientKind":"companion"})"},
    {"POST", "/quarn/v1/pair/approve", R"({"deviceId":"d1"})"},
    {"POST", "/quarn/v1/session/join", R"({"deviceId":"d1","preferredSeat":3})"},
    {"POST", "/quarn/v1/stream/start", R"({"deviceId":"d1","width":1280,"height":720,"preferredSeat":2})"},
    {"POST", "/quarn/v1/session/reassign", R"({"deviceId":"d1","seat":4})"},
    {"POST", "/quarn/v1/session/cursor-owner", R"({"deviceId":"d1"})"},
    {"POST", "/quarn/v1/session/join-local", R"({"deviceName":"PC","preferredSeat":1})"},
    {"POST", "/quarn/v1/stream/stop", R"({"deviceId":"d1"})"},
    {"POST", "/quarn/v1/session/end", ""},
};

// One seeded generator decides every choice, the sizes of the received pieces included, so an
// added or moved draw changes all the cases after it.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : random_(seed) {}

    // A number from 0 to n - 1; n must be at least 1, as the distribution needs a range that is
    // not empty.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string randomBytes(int count) {
        std::string bytes;
        for (int i = 0; i < count; ++i) bytes += static_cast<char>(below(256));
        return bytes;
    }

    // Draws 0 to 5 choose a kind of damage; 6 and 7 leave the body as it is, so that handlers also
    // see good input.
    std::string body(std::string text) {
        switch (below(8)) {
            case 0: {  // deep nesting
                int depth = 1 + below(20000);
                // Half the time the brackets balance; otherwise half the closing ones are missing:
                // depth 5 gives five "[" and two "]".
                return std::string(depth, '[') + std::string(below(2) ? depth : depth / 2, ']');
            }
            // The outer value stays an object here, so the nested array reaches the field checks
            // instead of being dropped with the whole body.
            case 1: return R"({"deviceId":)" + std::string(200, '[') + "1" + std::string(200, ']') + "}";
            case 2: return R"({"deviceId":")" + randomBytes(below(300)) + R"("})";  // not UTF-8, controls
            // Exponents go up to 399, past what a double holds: 3e200 parses and is clamped to the
            // int range, while 3e399 fails the parse and the body counts as empty.
            case 3: return R"({"deviceId":"d)" + std::to_string(below(40)) + R"(","seat":)" +
                           std::to_string(below(3) ? below(12) : 1) + "e" + std::to_string(below(400)) + "}";
            case 4: return R"({"deviceId":"d1","width":"x","height":[],"preferredSeat":null})";
            case 5:
                if (!text.empty()) text[below(static_cast<int>(text.size()))] = static_cast<char>(below(256));
                return text;
            default: return text;
        }
    }

    std::string request(const Template& t) {
        std::string target = t.target;
        // Two random bytes after "%" are seldom hex digits, which tries the decoding of the query.
        if (below(6) == 0) target += (target.find('?') == std::string::npos ? "?" : "&") + std::string("deviceId=%") + randomBytes(2);
        if (below(10) == 0) target = randomBytes(below(40));
        std::string body = this->body(t.body);
        std::string length = std::to_string(body.size());
        // Six draws in ten keep the true length; the others make it negative, too big for 64 bits,
        // longer than the bytes sent, or no number.
        switch (below(10)) {
            case 0: length = "-" + length; break;
            case 1: length = "99999999999999999999999"; break;
            case 2: length = std::to_string(body.size() + 1 + below(70000)); break;
            case 3: length = "abc"; break;
            default: break;
        }
        // Routes compare the method exactly, so "get" matches none of them, even on a known path.
        std::string method = below(12) == 0 ? "get" : t.method;
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + "\r\n\r\n" + body;
        if (below(5) == 0) text.resize(below(static_cast<int>(text.size()) + 1));  // cut anywhere
        if (below(20) == 0) text = randomBytes(below(2000));
        return text;
    }

private:
    std::mt19937 random_;
};

// Hands the bytes over in random pieces, then either closes or falls silent.
net::ByteSource pieces(const std::string& bytes, Mutator& mutator, int64_t& clock) {
    // The position is shared, so copies of the receive function go on from the same byte.
    auto offset = std::make_shared<size_t>(0);
    const bool silentAtEnd = mutator.below(2) == 0;
    net::ByteSource source;
    // The bytes, mutator and clock are held by reference and must outlive the returned source.
    source.receive = [&bytes, &mutator, &clock, offset, silentAtEnd](char* buffer, size_t capacity, int timeoutMs) -> long {
        if (*offset >= bytes.size()) {
            if (!silentAtEnd) return 0;
            // Silence moves the pretend clock by the whole timeout, so time limits run out without
            // any real waiting.
            clock += timeoutMs;
            return -1;
        }
        // At least one byte is handed over while some remain, since 0 would read as a closed
        // connection.
        size_t n = std::min({capacity, bytes.size() - *offset, static_cast<size_t>(1 + mutator.below(4096))});
        std::memcpy(buffer, bytes.data() + *offset, n);
        *offset += n;
        return static_cast<long>(n);
    };
    source.nowMs = [&clock] { return clock; };
    return source;
}

TEST(HttpFuzz, EveryRandomRequestIsAnsweredOrClosed) {
    removeTree(pairedFilePath());
    // One host serves all the requests, so later ones meet the sessions, seats and pairing
    // requests that earlier ones left.
    auto host = std::make_shared<Host>();
    host->paired = {{"d1", "Phone"}, {"d2", "Tablet"}};
    Mutator mutator(20240611);
    int64_t clock = 0;
    int answered = 0;
    int closed = 0;
    // A fixed number of requests from a fixed seed: the same run however busy the computer is.
    for (int i = 0; i < 1000; ++i) {
        std::string bytes = mutator.request(kTemplates[mutator.below(static_cast<int>(kTemplates.size()))]);
        net::ByteSource source = pieces(bytes, mutator, clock);
        std::optional<net::HttpRequest> request = net::readHttpRequest(source, net::HttpLimits{});
        if (!request) {
            ++closed;
            continue;
        }
        // The loopback peer reaches the routes kept for this PC; the other one meets their
        // refusals and the address checks.
        const std::string peer = mutator.below(2) ? "127.0.0.1" : "192.168.1.20";
        std::string answer;
        ASSERT_NO_THROW(answer = routeHttp(*host, request->line.method, request->line.path, request->line.query,
                                           request->body, peer))
            << bytes;
        ASSERT_EQ(answer.rfind("HTTP/1.1 ", 0), 0u) << bytes;
        size_t bodyStart = answer.find("\r\n\r\n");
        ASSERT_NE(bodyStart, std::string::npos);
        // Parsing without exceptions turns a malformed body into a value that is no object, so the
        // next check reports it with the answer.
        nlohmann::json body = nlohmann::json::parse(answer.substr(bodyStart + 4), nullptr, false);
        ASSERT_TRUE(body.is_object()) << answer;
        // "HTTP/1.1 " takes indexes 0 to 8, so the three status digits start at 9.
        int status = std::stoi(answer.substr(9, 3));
        EXPECT_TRUE(status == 200 || status == 400 || status == 403 || status == 404 || status == 409 || status == 429)
            << answer;
        ++answered;
    }
    // Both outcomes must be common, or the loop could pass while the reader turned nearly
    // everything away or let nearly everything through.
    EXPECT_GT(answered, 100);
    EXPECT_GT(closed, 100);
}

}  // namespace
}  // namespace qn::host
