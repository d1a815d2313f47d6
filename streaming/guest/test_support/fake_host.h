#pragma once
// Test support: a recording stand-in for a streaming host on loopback. Its JSON interface is a
// cpp-httplib server that answers pairing, the stream start, the status and the stream stop as the
// test sets; its TCP picture port plays a list of QNV1 messages; its datagram ports for pictures and
// sound answer nothing but keep what the guest sends them, and its input port collects the
// controller reports.
#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/test_support/test_servers.h"
#include "streaming/net/video_messages.h"
#include "testing/changes.h"

namespace qn::test {

class FakeHost {
public:
    struct Request {
        std::string method, path, body;
    };

    FakeHost() {
        http_.Post("/quarn/v1/pair/request", [this](const httplib::Request& q, httplib::Response& r) {
            record(q);
            std::lock_guard<std::mutex> lock(mutex_);
            r.status = pairCode;
            r.set_content(pairAnswer, "application/json");
        });
        http_.Get("/quarn/v1/pair/status", [this](const httplib::Request& q, httplib::Response& r) {
            record(q);
            std::lock_guard<std::mutex> lock(mutex_);
            const size_t polls = statusPolls_++;
            const std::string& status = pairStatuses.empty() ? std::string("pending")
                                                             : pairStatuses[std::min(polls, pairStatuses.size() - 1)];
            // A whole answer as it is, a bare state inside {"status": ...}.
            r.set_content(status.rfind('{', 0) == 0 ? status : "{\"status\":\"" + status + "\"}", "application/json");
        });
        http_.Post("/quarn/v1/stream/start", [this](const httplib::Request& q, httplib::Response& r) {
            record(q);
            std::lock_guard<std::mutex> lock(mutex_);
            r.status = startCode;
            r.set_content(startAnswer, "application/json");
        });
        http_.Post("/quarn/v1/stream/stop", [this](const httplib::Request& q, httplib::Response& r) {
            record(q);
            r.set_content("{\"ok\":true}", "application/json");
        });
        http_.Get("/quarn/v1/status", [this](const httplib::Request& q, httplib::Response& r) {
            record(q);
            std::lock_guard<std::mutex> lock(mutex_);
            r.set_content(statusAnswer, "application/json");
        });
        running_ = std::make_unique<Running<httplib::Server>>(http_);
        startAnswer = "{\"ok\":true,\"seat\":2,\"videoPort\":" + std::to_string(video_.port()) +
                      ",\"audioTcpPort\":" + std::to_string(audio_.port()) +
                      ",\"inputPort\":" + std::to_string(platform::localAddress(input_).port) + "}";
    }
    ~FakeHost() { running_.reset(); }

    // The answers; set them before the guest joins.
    int pairCode = 200;
    std::string pairAnswer = "{\"ok\":true,\"status\":\"pending\"}";
    // One per poll, the last repeating: a state ("pending") or a whole answer.
    std::vector<std::string> pairStatuses = {"paired"};
    int startCode = 200;
    std::string startAnswer;
    std::string statusAnswer = "{\"protocol\":\"quarn-stream/1\"}";
    // What the picture connection carries, then its end: the host's end-of-stream marker, or a
    // plain close once the guest has gone (holdVideo) or at once.
    std::vector<std::vector<uint8_t>> videoMessages;
    bool endMarker = false;
    bool holdVideo = false;

    // While a guest is joined.
    void setStatusAnswer(const std::string& answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        statusAnswer = answer;
    }

    // Points a guest at this host.
    void serve(guest::GuestApp& app) {
        app.ports.http = static_cast<uint16_t>(running_->port());
        app.ports.videoDatagram = platform::localAddress(videoUdp_).port;
        app.ports.audioDatagram = platform::localAddress(audioUdp_).port;
    }

    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Waits (at most 20 s) until the condition holds, checking it again after each request.
    bool waitUntil(const std::function<bool()>& condition) { return requested_.waitUntil(condition); }
    int count(const std::string& path) {
        int n = 0;
        for (const Request& r : requests()) n += r.path == path;
        return n;
    }
    std::string body(const std::string& path) {
        for (const Request& r : requests()) {
            if (r.path == path) return r.body;
        }
        return "<none>";
    }
    // The controller reports that arrived so far (33 bytes each).
    std::vector<std::vector<uint8_t>> padReports() {
        std::vector<std::vector<uint8_t>> reports;
        uint8_t buffer[256];
        while (platform::waitReadable(input_, 0)) {
            const long n = platform::receiveFrom(input_, buffer, sizeof buffer, nullptr);
            if (n > 0) reports.emplace_back(buffer, buffer + n);
        }
        return reports;
    }

    // The datagrams that came to the picture and the sound datagram ports so far, as they came.
    std::vector<std::vector<uint8_t>> pictureDatagrams() { return take(videoUdp_, pictureDatagrams_); }
    std::vector<std::vector<uint8_t>> soundDatagrams() { return take(audioUdp_, soundDatagrams_); }

private:
    std::vector<std::vector<uint8_t>> take(const platform::Socket& socket, std::vector<std::vector<uint8_t>>& kept) {
        uint8_t buffer[2048];
        std::lock_guard<std::mutex> lock(mutex_);
        while (platform::waitReadable(socket, 0)) {
            const long n = platform::receiveFrom(socket, buffer, sizeof buffer, nullptr);
            if (n > 0) kept.emplace_back(buffer, buffer + n);
        }
        return kept;
    }
    void record(const httplib::Request& q) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back({q.method, q.path, q.body});
        }
        requested_.changed();
    }
    void playVideo(platform::Socket& connection) {
        std::vector<std::vector<uint8_t>> messages;
        bool marker = false, hold = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            messages = videoMessages;
            marker = endMarker;
            hold = holdVideo;
        }
        for (const auto& m : messages) {
            if (!platform::sendAll(connection, m.data(), m.size())) return;
        }
        if (marker) {
            uint8_t header[net::kVideoHeaderSize];
            net::writeVideoHeader(net::VideoHeader{0, 0x80, 0, 0}, header);
            platform::sendAll(connection, header, sizeof header);
        }
        if (hold) readUntil(connection, "never", 60000);
    }

    std::mutex mutex_;
    std::vector<Request> requests_;
    Changes requested_;
    size_t statusPolls_ = 0;
    std::vector<std::vector<uint8_t>> pictureDatagrams_, soundDatagrams_;
    httplib::Server http_;
    std::unique_ptr<Running<httplib::Server>> running_;
    RawServer video_{[this](platform::Socket& connection) { playVideo(connection); }};
    RawServer audio_{[](platform::Socket&) {}};  // closes at once: the guest then plays no sound
    platform::Socket videoUdp_ = platform::bindUdp("127.0.0.1", 0);
    platform::Socket audioUdp_ = platform::bindUdp("127.0.0.1", 0);
    platform::Socket input_ = platform::bindUdp("127.0.0.1", 0);
};

}  // namespace qn::test
