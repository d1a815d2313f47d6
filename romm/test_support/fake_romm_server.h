#pragma once
// Test support: a loopback stand-in of a RomM server on an ephemeral port of 127.0.0.1. It
// answers the requests the client makes (heartbeat, platforms, ROM pages by platform, limit and
// offset) in the server's shapes, checks the Basic authorisation of every request (401
// otherwise) and records every request. Tests change its data and shapes at any time, override
// the reply of a path, hold requests at a gate and add routes of their own (file downloads).
// Header-only so that only test executables pull in the HTTP server.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"

namespace qn::test {

class FakeRommServer {
public:
    struct Seen {
        std::string method;
        std::string path;
        httplib::Params params;
        httplib::Headers headers;

        std::string param(const std::string& name) const {
            const auto it = params.find(name);
            return it == params.end() ? std::string() : it->second;
        }
        std::string header(const std::string& name) const {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };
    enum class PageShape { ItemsAndTotal, ItemsOnly, BareArray };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit FakeRommServer(std::string user = "player", std::string secret = "s3cret pass")
        : user_(std::move(user)), secret_(std::move(secret)) {
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (req.get_header_value("Authorization") != "Basic " + base64Encode(user_ + ":" + secret_)) {
                res.status = 401;
                res.set_content(R"({"detail":"Incorrect username or password"})", "application/json");
                return httplib::Server::HandlerResponse::Handled;
            }
            Handler hook;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                hook = hook_;
            }
            if (hook) hook(req, res);
            return routeOverride(req, res) ? httplib::Server::HandlerResponse::Handled
                                           : httplib::Server::HandlerResponse::Unhandled;
        });
        server_.Get("/api/heartbeat", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            res.set_content(heartbeat_.dump(), "application/json");
        });
        server_.Get("/api/platforms", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            res.set_content(platforms_.dump(), "application/json");
        });
        server_.Get("/api/roms", [this](const httplib::Request& req, httplib::Response& res) { romPage(req, res); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }

    ~FakeRommServer() { stop(); }
    FakeRommServer(const FakeRommServer&) = delete;
    FakeRommServer& operator=(const FakeRommServer&) = delete;

    // The address to store as the server address.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string& user() const { return user_; }
    const std::string& secret() const { return secret_; }

    // Closes the port: later requests get no reply at all.
    void stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }

    void setHeartbeat(nlohmann::json answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        heartbeat_ = std::move(answer);
    }
    void setPlatforms(nlohmann::json answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        platforms_ = std::move(answer);
    }
    // The ROMs a listing of the platform walks, in order.
    void setRoms(int platformId, std::vector<nlohmann::json> roms) {
        std::lock_guard<std::mutex> lock(mutex_);
        roms_[platformId] = std::move(roms);
    }
    void setPageShape(PageShape shape) {
        std::lock_guard<std::mutex> lock(mutex_);
        shape_ = shape;
    }
    // Every page starts at offset 0, as a server that ignores the offset would send it.
    void ignoreOffset(bool ignore) {
        std::lock_guard<std::mutex> lock(mutex_);
        ignoreOffset_ = ignore;
    }
    // Answers requests whose path (without the query) matches the pattern with this handler,
    // before the built-in routes; the newest matching override wins.
    void route(const std::string& pathPattern, Handler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        overrides_.insert(overrides_.begin(), {std::regex(pathPattern), std::move(handler)});
    }
    // A fixed reply for the path pattern.
    void reply(const std::string& pathPattern, int status, std::string body,
               std::string contentType = "application/json", std::map<std::string, std::string> headers = {}) {
        route(pathPattern, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            for (const auto& [name, value] : headers) res.set_header(name, value);
            res.set_content(body, contentType);
        });
    }
    // Runs for every authorised request before it is answered, on the server's thread; a test
    // may block in it to hold a request while it checks what happens meanwhile.
    void setHook(Handler hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }

    std::vector<Seen> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<Seen> requestsTo(const std::string& path) const {
        std::vector<Seen> matching;
        for (Seen& seen : requests()) {
            if (seen.path == path) matching.push_back(std::move(seen));
        }
        return matching;
    }

    // A ROM object with the members the client reads first; tests add or change members.
    static nlohmann::json rom(int id, const std::string& fileName, int platformId) {
        return {{"id", id}, {"fs_name", fileName}, {"platform_id", platformId}, {"full_path", "roms/" + fileName}};
    }
    static nlohmann::json platform(int id, const std::string& name, const std::string& slug, int romCount = 0) {
        return {{"id", id}, {"name", name}, {"fs_slug", slug}, {"rom_count", romCount}};
    }

private:
    void record(const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({req.method, req.path, req.params, req.headers});
    }

    bool routeOverride(const httplib::Request& req, httplib::Response& res) {
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& [pattern, candidate] : overrides_) {
                if (std::regex_match(req.path, pattern)) {
                    handler = candidate;
                    break;
                }
            }
        }
        if (!handler) return false;
        handler(req, res);
        return true;
    }

    void romPage(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        const int platformId = std::stoi(req.has_param("platform_id") ? req.get_param_value("platform_id") : "0");
        const std::size_t limit = std::stoul(req.has_param("limit") ? req.get_param_value("limit") : "50");
        const std::size_t offset =
            ignoreOffset_ ? 0 : std::stoul(req.has_param("offset") ? req.get_param_value("offset") : "0");
        const std::vector<nlohmann::json>& all = roms_[platformId];
        nlohmann::json items = nlohmann::json::array();
        for (std::size_t i = offset; i < all.size() && i < offset + limit; ++i) items.push_back(all[i]);
        nlohmann::json answer;
        switch (shape_) {
            case PageShape::ItemsAndTotal:
                answer = {{"items", items}, {"total", all.size()}, {"limit", limit}, {"offset", offset}};
                break;
            case PageShape::ItemsOnly:
                answer = {{"items", items}};
                break;
            case PageShape::BareArray:
                answer = items;
                break;
        }
        res.set_content(answer.dump(), "application/json");
    }

    std::string user_;
    std::string secret_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    nlohmann::json heartbeat_ = {{"SYSTEM", {{"VERSION", "3.7.1"}}}};
    nlohmann::json platforms_ = nlohmann::json::array();
    std::map<int, std::vector<nlohmann::json>> roms_;
    PageShape shape_ = PageShape::ItemsAndTotal;
    bool ignoreOffset_ = false;
    std::vector<std::pair<std::regex, Handler>> overrides_;
    Handler hook_;
    std::vector<Seen> seen_;
};

}  // namespace qn::test
