#pragma once
// What the tests of a running host share: a recorder for its callbacks, raw loopback clients that
// may speak from a second address (127.0.0.2), and a fixture that stops the host after each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "streaming/host/host.h"
#include "streaming/host/host_actions.h"
#include "streaming/host/host_record.h"
#include "streaming/host/test_support/loopback_peer.h"
#include "streaming/host/test_support/recording_pad_bus.h"
#include "streaming/host/running_host.h"
#include "testing/changes.h"
#include "testing/eventually.h"

namespace qn::host::live {

class Recorder {
public:
    HostCallbacks callbacks() {
        HostCallbacks c;
        c.status = [this](const std::string& text) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                statuses_.push_back(text);
            }
            posted_.changed();
        };
        return c;
    }
    std::vector<std::string> statuses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_;
    }
    // Waits (at most 20 s) until a line equal to `text` was posted `times` times.
    bool waitFor(const std::string& text, size_t times = 1) {
        return waitUntil([&] { return count(text) >= times; });
    }
    // Waits (at most 20 s) until the condition holds, checking it again after each line posted:
    // for the lines, and for the host's state that changes before it posts.
    bool waitUntil(const std::function<bool()>& condition) { return posted_.waitUntil(condition); }
    size_t count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<size_t>(std::count(statuses_.begin(), statuses_.end(), text));
    }

private:
    std::mutex mutex_;
    std::vector<std::string> statuses_;
    test::Changes posted_;
};

// Everything the peer sends until it closes (or 10 s pass).
inline std::string readToEnd(const platform::Socket& socket) {
    std::string all;
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (!platform::waitReadable(socket, 1000)) continue;
        long got = platform::receiveSome(socket, buffer, sizeof buffer);
        if (got <= 0) break;
        all.append(buffer, static_cast<size_t>(got));
    }
    return all;
}

// True when the host closed the connection (rather than keeping it open and quiet); what it sent
// before closing is read past.
inline bool closedByHost(const platform::Socket& socket) {
    char buffer[65536];
    while (platform::waitReadable(socket, 5000)) {
        const long got = platform::receiveSome(socket, buffer, sizeof buffer);
        if (got <= 0) return got == 0;
    }
    return false;
}

// Exactly `size` bytes from a stream socket (at most 10 s); fewer when the peer closed or failed.
inline std::string readExactly(const platform::Socket& socket, size_t size) {
    std::string all;
    char buffer[65536];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (all.size() < size && std::chrono::steady_clock::now() < until) {
        if (!platform::waitReadable(socket, 1000)) continue;
        long got = platform::receiveSome(socket, buffer, std::min(sizeof buffer, size - all.size()));
        if (got <= 0) break;
        all.append(buffer, static_cast<size_t>(got));
    }
    return all;
}

// The whole answer to one request sent from 127.0.0.1.
inline std::string exchange(const std::string& request, uint16_t port = 28765) {
    platform::Socket socket = connectFrom("127.0.0.1", port);
    EXPECT_TRUE(socket.valid());
    platform::sendAll(socket, request.data(), request.size());
    return readToEnd(socket);
}

inline std::string post(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::shared_ptr<Host> runningHostRecord() {
    qn::MutexLock lock(runningHost().lock);
    return runningHost().host;
}

// Waits until the host has exactly `count` HTTP connections open. Generous: on a loaded machine
// the accept thread may take long to be scheduled.
inline bool waitForOpenConnections(Host& host, size_t count) {
    return test::eventually([&] { return host.httpConnections.openCount() == count; });
}

// Hosts in these tests get a recording pad bus (whatever this machine's uinput allows) and
// actions that never sleep the machine.
class LiveHost : public ::testing::Test {
protected:
    void SetUp() override {
        previousBus_ = setPadBusMaker([this] { return std::make_unique<RecordingPadBus>(pads); });
        previousActions_ = setHostActions({[] {}, [](int) {}});
    }
    void TearDown() override {
        stop();
        setPadBusMaker(previousBus_);
        setHostActions(previousActions_);
    }

    void startHost() {
        std::string error;
        ASSERT_TRUE(start(recorder.callbacks(), error)) << error;
    }

    Recorder recorder;
    std::shared_ptr<PadRecording> pads = std::make_shared<PadRecording>();

private:
    PadBusMaker previousBus_;
    HostActions previousActions_;
};

}  // namespace qn::host::live
