#pragma once
// For tests: a web service on 127.0.0.1 with an ephemeral port that answers GET requests through
// handlers the test sets (and may change while it runs) and records every request with its raw
// target. An answer can be held back until the test releases it.
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qn::test {

class LoopbackService {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Seen {
        std::string target;  // path and query exactly as sent
        httplib::Headers headers;
    };

    LoopbackService() {
        // Requests to it must not wander off to a proxy of the machine the tests run on.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                seen_.push_back({req.target, req.headers});
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !holding_; });
                const auto found = handlers_.find(req.path);
                if (found != handlers_.end()) handler = found->second;
            }
            if (handler) {
                handler(req, res);
            } else {
                res.status = 404;
            }
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }

    ~LoopbackService() {
        release();
        server_.stop();
        thread_.join();
    }

    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void answer(const std::string& path, Handler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[path] = std::move(handler);
    }
    void answer(const std::string& path, int status, const std::string& body,
                const std::string& type = "application/json") {
        answer(path, [status, body, type](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, type);
        });
    }

    // Requests that arrive from now on wait until release().
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }

    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // Waits (up to 20 s) until at least this many requests have arrived.
    bool waitForRequests(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= count; });
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Handler> handlers_;
    std::vector<Seen> seen_;
    bool holding_ = false;
};

// Waits (up to 20 s) until the condition holds; for results that background jobs publish.
inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace qn::test
