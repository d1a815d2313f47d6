#include "foundation/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "foundation/endpoints.h"
#include "foundation/http_transport.h"
#include "foundation/job_runner.h"
#include "testing/temp_dir.h"

namespace qn::http {
namespace {

using namespace std::chrono_literals;

// A copy of the request's fields, so it stays valid after the server has dropped the request
// itself. `path` is without the query, which arrives decoded in `params`; header lookup ignores
// letter case, as httplib's map does.
struct Seen {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;
    httplib::Params params;
};

// A loopback web service on an ephemeral port that records every request it gets. Routes that
// must hang wait until the server is torn down.
class LoopbackServer {
public:
    // Routes go in before the port is bound and the thread starts, so the first client already
    // finds them. The wait at the end makes sure that neither a request nor the destructor's
    // stop() comes before the server is running.
    LoopbackServer() {
        // After the route has run the body has been read, and before the reply is written, so
        // a client that has its reply always finds its request here.
        server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back({req.method, req.path, req.body, req.headers, req.params});
        });
        // Small replies leave at once instead of waiting to be merged with later data, which keeps
        // the many short exchanges quick.
        server_.set_tcp_nodelay(true);
        addRoutes();
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }

    // The order matters: hanging handlers are let go first, because the listening thread cannot
    // finish while one of them is still at work. Joining first could cost up to the 20 s a handler
    // is willing to wait.
    ~LoopbackServer() {
        {
            // The flag changes under the mutex, so a handler between testing it and falling asleep
            // cannot miss the notification.
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        released_cv_.notify_all();
        server_.stop();
        thread_.join();
    }

    // An empty path gives an address that ends right after the port, which one test uses on
    // purpose.
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Returns a copy taken under the lock, since handlers on server threads may append while the
    // test reads.
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    // Waiting gives the mutex up, so other requests can still be recorded and seen() does not
    // block. The predicate covers spurious wake-ups and a release that came before the wait. The
    // 20 s cap lies above the 10 s limits in the tests, so a client that only returns because the
    // server let go is caught.
    void hangUntilReleased() {
        std::unique_lock<std::mutex> lock(mutex_);
        released_cv_.wait_for(lock, 20s, [this] { return released_; });
    }

    void addRoutes() {
        // Makes a handler for a fixed reply. Body and status are captured by value because the
        // handler outlives this call.
        auto text = [](const std::string& body, int status = 200) {
            return [body, status](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                res.set_content(body, "text/plain");
            };
        };
        server_.Get("/", text("root"));
        server_.Get("/hello", text("hello"));
        server_.Get("/missing", text("no such thing", 404));
        server_.Get("/fail500", text("boom", 500));
        // Answers with method and body joined by a colon, so a "PUT" of "put body" comes back as
        // "PUT:put body" and an empty "DELETE" as "DELETE:".
        const auto echo = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + ":" + req.body, "text/plain");
        };
        server_.Get("/echo", echo);
        server_.Post("/echo", echo);
        server_.Put("/echo", echo);
        server_.Delete("/echo", echo);
        // httplib keeps both spellings of the repeated name as separate header lines, so the
        // client has a real repeat to resolve.
        server_.Get("/headers", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Dup", "first");
            res.set_header("x-dup", "second");
            res.set_header("X-Pad", "padded   ");
            res.set_content("ok", "application/octet-stream");
        });
        // The first hop names its target by path alone and the second by a full address, so one
        // chain covers both forms of Location.
        server_.Get("/r1", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/r2", 302); });
        server_.Get("/r2", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(url("/final"), 301);
        });
        server_.Get("/final", text("arrived"));
        // port_ is read when the request comes in; while the routes are being added it is still 0.
        server_.Get("/to-ftp", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1:" + std::to_string(port_) + "/final", 302);
        });
        server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd", 302);
        });
        server_.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
        server_.Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/echo", 303);
        });
        // The route hands over plain text; httplib compresses it by itself when the client says it
        // accepts gzip.
        server_.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            std::string body;
            for (int i = 0; i < 2000; ++i) body += "line " + std::to_string(i) + "\n";
            res.set_content(body, "text/plain");
        });
        // httplib does not compress this content type, so the announced length stays 3000, the
        // same as the decoded size.
        server_.Get("/sized", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(3000, 's'), "application/octet-stream");
        });
        server_.Get("/chunks", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                // Called again after each write with the offset reached: 0, 1000 and 2000 send
                // 1000 bytes of 'a', 'b' and 'c' (2000 / 1000 = 2 letters after 'a'), and 3000
                // ends the reply. No Content-Length is sent.
                if (offset >= 3000) {
                    sink.done();
                } else {
                    sink.write(std::string(1000, static_cast<char>('a' + offset / 1000)).data(), 1000);
                }
                return true;
            });
        });
        // Announces 1000 bytes, sends 100 and closes the connection.
        server_.Get("/drop", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
                // Returning false makes httplib give up on the reply, with 900 of the announced
                // bytes still owed.
                if (offset > 0) return false;
                sink.write(std::string(100, 'd').data(), 100);
                return true;
            });
        });
        // Hangs before even the status line is written, so the client has nothing but an open
        // connection.
        server_.Get("/slow-head", [this](const httplib::Request&, httplib::Response& res) {
            hangUntilReleased();
            res.set_content("late", "text/plain");
        });
        // Sends the head and 10 of 1000 bytes, then hangs, so the client stalls with a status
        // already in hand.
        server_.Get("/slow-body", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) {
                    hangUntilReleased();
                    return false;
                }
                sink.write(std::string(10, 'w').data(), 10);
                return true;
            });
        });
    }

    httplib::Server server_;
    // Set before the thread starts and not changed afterwards, so handlers read it without the
    // lock.
    int port_ = 0;
    std::thread thread_;
    // Guards seen_ and released_, which server threads and the test's thread both touch.
    std::mutex mutex_;
    std::vector<Seen> seen_;
    bool released_ = false;
    std::condition_variable released_cv_;
};

// googletest builds a new fixture for each test, so every test starts with an empty request record
// and its own folder.
class HttpTest : public ::testing::Test {
protected:
    // Runs once before the first fixture exists, so no server thread is running yet while the
    // environment is changed.
    static void SetUpTestSuite() {
        globalInit();
        // Loopback tests must not wander off to a proxy of the machine they run on.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    }

    Request requestFor(const std::string& path) const {
        Request r;
        r.url = server.url(path);
        return r;
    }

    // A file that cannot be opened reads as an empty string, so compare with non-empty content or
    // check that the file exists as well.
    static std::string readAll(const std::string& path) {
        std::string bytes;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
            std::fclose(f);
        }
        return bytes;
    }

    LoopbackServer server;
    test::TempDir dir{"quarn-http"};
};

TEST_F(HttpTest, RepliesComeBackWhateverTheirStatus) {
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    for (const Case& c : {Case{"/hello", 200, "hello"}, Case{"/missing", 404, "no such thing"},
                          Case{"/fail500", 500, "boom"}}) {
        SCOPED_TRACE(c.path);
        const Response r = get(server.url(c.path));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.error, "");
        // at() throws when the header is absent, which fails the test instead of comparing with an
        // empty value.
        EXPECT_EQ(r.headers.at("content-type"), "text/plain");
    }
}

TEST_F(HttpTest, AddressWithoutPathAsksForRootAndQueryTravelsWithPath) {
    EXPECT_EQ(get(server.url("")).body, "root");
    EXPECT_EQ(get(server.url("/echo?a=1&b=x%20y")).status, 200);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/");
    EXPECT_EQ(seen[1].path, "/echo");
    EXPECT_EQ(seen[1].params.find("a")->second, "1");
    EXPECT_EQ(seen[1].params.find("b")->second, "x y");
}

TEST_F(HttpTest, UnusableAddressesAreRefusedBeforeAnythingIsSent) {
    // 600 characters is longer than a DNS name can be, so this address has a good form but an
    // impossible host.
    const std::string longHost = "http://" + std::string(600, 'h') + ".example/";
    for (const std::string& url : {std::string("ftp://127.0.0.1/file"), std::string("127.0.0.1/hello"),
                                   std::string(""), std::string("http://"), std::string("file:///etc/passwd"),
                                   longHost}) {
        SCOPED_TRACE(url);
        Request r;
        r.url = url;
        const Response response = request(r);
        EXPECT_EQ(response.status, -1);
        EXPECT_EQ(response.error, "Invalid address: " + url);
    }
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(HttpTest, MethodHeadersAndBodyReachTheServerAsGiven) {
    struct Case {
        std::string method;
        std::string body;
    };
    // The last row is a "POST" with nothing to send. It must still announce a Content-Length of 0,
    // while the empty "DELETE" is not held to that.
    for (const Case& c : {Case{"POST", R"({"a":1})"}, Case{"PUT", "put body"}, Case{"DELETE", ""},
                          Case{"POST", ""}}) {
        SCOPED_TRACE(c.method + " " + c.body);
        Request r = requestFor("/echo");
        r.method = c.method;
        r.body = c.body;
        r.headers = {{"X-Token", "abc"}, {"Accept", "application/json"}};
        const Response response = request(r);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, c.method + ":" + c.body);

        // Reading the newest record right after the call is reliable, since the server stores it
        // before it writes the reply.
        const Seen seen = server.seen().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.headers.find("X-Token")->second, "abc");
        EXPECT_EQ(seen.headers.find("Accept")->second, "application/json");
        EXPECT_EQ(seen.headers.find("User-Agent")->second, "Quarn-Windows/1.0");
        // Nothing the caller did not ask for: no form content type, no 100-continue pause.
        EXPECT_EQ(seen.headers.count("Content-Type"), 0u);
        EXPECT_EQ(seen.headers.count("Expect"), 0u);
        if (c.method == "POST") {
            EXPECT_EQ(seen.headers.find("Content-Length")->second, std::to_string(c.body.size()));
        }
    }
}

TEST_F(HttpTest, OwnUserAgentInAnyLetterCaseReplacesTheDefault) {
    for (const char* name : {"User-Agent", "user-agent", "USER-AGENT"}) {
        get(server.url("/hello"), {{name, "Custom/2"}});
        const Seen seen = server.seen().back();
        // The lookup ignores letter case, so a default sent next to the caller's own header would
        // count as 2 here.
        EXPECT_EQ(seen.headers.count("User-Agent"), 1u) << name;
        EXPECT_EQ(seen.headers.find("User-Agent")->second, "Custom/2") << name;
    }
}

TEST_F(HttpTest, ReplyHeaderNamesAreLowerCasedValuesTrimmedAndTheLastRepeatWins) {
    const Response r = get(server.url("/headers"));
    EXPECT_EQ(r.headers.at("x-dup"), "second");
    // Response::headers is an ordinary case-sensitive map, so callers have to ask for names in
    // lower case.
    EXPECT_EQ(r.headers.count("X-Dup"), 0u);
    EXPECT_EQ(r.headers.at("x-pad"), "padded");
    EXPECT_EQ(r.headers.at("content-length"), "2");
}

TEST_F(HttpTest, RedirectsAreFollowedOnlyToWebAddresses) {
    struct Case {
        std::string path;
        bool follow;
        int status;
        std::string body;
        std::string location;
        std::string error;
        size_t requests;
    };
    // The last column counts requests at the server: /r1 followed makes three (/r1, /r2, /final),
    // and a refused redirect makes one. /loop makes the first request and ten more before libcurl
    // gives up with code 47, too many redirects, which has no wording of its own and so shows as a
    // number.
    const Case cases[] = {
        {"/r1", true, 200, "arrived", "", "", 3},
        {"/r1", false, 302, "", "/r2", "", 1},
        {"/to-ftp", true, 302, "", "ftp://", "", 1},
        {"/to-file", true, 302, "", "file:///etc/passwd", "", 1},
        {"/loop", true, -1, "", "", "request failed (47)", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.follow ? " followed" : " not followed"));
        // The rows share one server, so each counts only what it added to the record.
        const size_t before = server.seen().size();
        Request r = requestFor(c.path);
        r.followRedirects = c.follow;
        const Response response = request(r);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.error, c.error);
        EXPECT_EQ(response.body, c.body);
        // rfind from position 0 tests for a prefix; the ftp address carries a port that differs
        // from run to run.
        if (!c.location.empty()) {
            EXPECT_EQ(response.headers.at("location").rfind(c.location, 0), 0u);
        }
        EXPECT_EQ(server.seen().size() - before, c.requests);
    }
}

TEST_F(HttpTest, SeeOtherTurnsAPostIntoAGetOfTheTarget) {
    Request r = requestFor("/see-other");
    r.method = "POST";
    r.body = "form";
    const Response response = request(r);
    EXPECT_EQ(response.status, 200);
    // Nothing after the colon shows that the body "form" was dropped along with the method.
    EXPECT_EQ(response.body, "GET:");
    EXPECT_EQ(server.seen().back().method, "GET");
}

TEST(HttpRedirectRule, NeverLeavesTheWebAndNeverDropsFromHttpsToHttp) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    for (const Case& c : {Case{"http://a/x", "https://b/y", true}, Case{"https://a/x", "https://b/y", true},
                          Case{"http://a/x", "http://b/y", true}, Case{"https://a/x", "http://a/x", false},
                          Case{"HTTPS://a/x", "http://b/", false}, Case{"http://a/x", "ftp://a/x", false},
                          Case{"https://a/x", "file:///etc/passwd", false}, Case{"http://a/x", "", false}}) {
        EXPECT_EQ(redirectAllowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
    }
}

TEST_F(HttpTest, GzipAnswerArrivesDecoded) {
    const Response r = get(server.url("/gzip"));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.at("content-encoding"), "gzip");
    EXPECT_EQ(r.body.substr(0, 14), "line 0\nline 1\n");
    // 2000 lines of 6 fixed characters make 12000, and the digits add 10 + 180 + 2700 + 4000 =
    // 6890, so the decoded text has 18890 bytes.
    EXPECT_EQ(r.body.size(), 18890u);
    EXPECT_NE(server.seen().back().headers.find("Accept-Encoding")->second.find("gzip"), std::string::npos);
}

TEST_F(HttpTest, StalledServerTimesOutInTheRightStep) {
    // Both stalls run at once so the suite waits for one time-out only.
    auto stalled = [this](const std::string& path) {
        return std::async(std::launch::async, [this, path] {
            Request r = requestFor(path);
            r.timeoutSeconds = 0.5;
            const auto start = std::chrono::steady_clock::now();
            Response response = request(r);
            // A generous bound for slow machines, yet below the server's own 20 s release, so
            // passing it means the client's 0.5 s time-out ended the wait.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << path;
            return response;
        });
    };
    auto head = stalled("/slow-head");
    auto body = stalled("/slow-body");
    const Response noReply = head.get();
    EXPECT_EQ(noReply.status, -1);
    // The step in the text tells the two stalls apart: "request" when no head came, "read" when
    // the head was in and the body stopped. In the second case the status and the 10 bytes
    // received are kept.
    EXPECT_EQ(noReply.error, "request: timed out");
    const Response cutShort = body.get();
    EXPECT_EQ(cutShort.status, 200);
    EXPECT_EQ(cutShort.error, "read: timed out");
    EXPECT_EQ(cutShort.body, std::string(10, 'w'));
}

TEST_F(HttpTest, ACancelledJobStopsWaitingForTheServer) {
    // The server never answers within the test; the request ends with its job's cancel instead of
    // its 30 s time-out.
    JobRunner runner({});
    Response response;
    // The request sets no cancel flag of its own, so only the job it runs in can end it early.
    const JobHandle job = runner.post([&] { response = request(requestFor("/slow-head")); });
    while (!job.started()) std::this_thread::yield();
    job.cancel();
    // The job writes `response` from another thread, so it may be read only once the job is known
    // to be over.
    ASSERT_TRUE(job.waitFor(10s));
    EXPECT_EQ(response.status, -1);
    EXPECT_EQ(response.error, "request cancelled");
}

TEST_F(HttpTest, RefusedConnectionSaysSo) {
    // A bound socket that does not listen refuses every connection.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port stays 0, which lets the system choose a free one; getsockname below reads back
    // which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const Response r = get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    // Closed only after the request, since holding the socket keeps other programs from taking the
    // port and answering on it.
    close(fd);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.error, "request: could not connect");
    EXPECT_TRUE(r.headers.empty());
}

TEST_F(HttpTest, ConnectionDroppedMidBodyKeepsStatusAndWhatArrived) {
    const Response r = get(server.url("/drop"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error, "read: connection dropped");
    EXPECT_EQ(r.body, std::string(100, 'd'));
}

// In memory and into a file alike; a compressed answer is measured as it unpacks.
TEST_F(HttpTest, BodyLimitRefusesLongerAnswersWithAndWithoutALength) {
    struct Case {
        const char* path;
        size_t limit;
        bool refused;
        size_t size;
    };
    // The limit itself is still allowed: 3000 bytes pass at 3000 and fail at 2999. /chunks
    // announces no length, so its 2500 can only be noticed by counting what arrives. /gzip is held
    // to its 18890 unpacked bytes.
    const Case cases[] = {
        {"/sized", 2999, true, 3000},  {"/sized", 3000, false, 3000},   {"/sized", 0, false, 3000},
        {"/chunks", 2500, true, 3000}, {"/chunks", 3000, false, 3000},  {"/gzip", 10000, true, 18890},
        {"/gzip", 18890, false, 18890},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
        Request r = requestFor(c.path);
        r.maxBodyBytes = c.limit;
        const Response response = request(r);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.error, c.refused ? "answer too large" : "");
        EXPECT_EQ(response.failure, c.refused ? Failure::kTooLarge : Failure::kNone);
        EXPECT_EQ(response.body.size(), c.refused ? 0u : c.size);

        // The route's slash makes a folder, as in "limit/sized2999.bin". Path and limit together
        // give each row its own target, so a file left by one row cannot answer for another.
        const std::string target = dir.file(std::string("limit") + c.path + std::to_string(c.limit) + ".bin");
        const Response file = download(r, target, {});
        EXPECT_EQ(file.error, c.refused ? "answer too large" : "");
        EXPECT_EQ(std::filesystem::exists(target), !c.refused);
        if (!c.refused) EXPECT_EQ(readAll(target).size(), c.size);
        EXPECT_FALSE(std::filesystem::exists(target + ".part"));
    }
}

TEST_F(HttpTest, DownloadStreamsIntoTheFileAndReportsProgress) {
    struct Case {
        std::string path;
        long long total;
        std::string content;
    };
    // Without a Content-Length, as for /chunks, the total is reported as -1.
    const Case cases[] = {
        {"/sized", 3000, std::string(3000, 's')},
        {"/chunks", -1, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string target = dir.file("new/folder" + c.path + ".bin");
        std::vector<std::pair<long long, long long>> calls;
        const Response r = download(requestFor(c.path), target, [&](long long received, long long total) {
            calls.emplace_back(received, total);
        });
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(readAll(target), c.content);
        EXPECT_FALSE(std::filesystem::exists(target + ".part"));
        // Stops here when there were no calls, because calls.back() on an empty vector is
        // undefined.
        ASSERT_FALSE(calls.empty());
        long long previous = 0;
        for (const auto& [received, total] : calls) {
            // Strictly greater, so a call that repeats the previous count or reports 0 bytes fails
            // the test.
            EXPECT_GT(received, previous);
            EXPECT_EQ(total, c.total);
            previous = received;
        }
        EXPECT_EQ(calls.back().first, static_cast<long long>(c.content.size()));
    }
}

TEST_F(HttpTest, FailedDownloadLeavesTheEarlierFileUntouched) {
    struct Case {
        std::string url;
        int status;
        std::string error;
    };
    // An empty error does not mean success: the 500, 404 and 302 rows have complete replies and
    // still must not replace the target. The /drop row shows the reverse, a 200 whose body was cut
    // short.
    const Case cases[] = {
        {server.url("/fail500"), 500, ""},
        {server.url("/missing"), 404, ""},
        {server.url("/drop"), 200, "read: connection dropped"},
        {server.url("/to-file"), 302, ""},
        {"gopher://127.0.0.1/x", -1, "Invalid address: gopher://127.0.0.1/x"},
    };
    const std::string target = dir.file("game.rom");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Written afresh for each row, so damage done by one case does not show up in the next.
        test::writeTestFile(target, "good old file");
        Request r;
        r.url = c.url;
        const Response response = download(r, target, {});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.error, c.error);
        EXPECT_EQ(readAll(target), "good old file");
        EXPECT_FALSE(std::filesystem::exists(target + ".part"));
    }
}

TEST_F(HttpTest, ProgressCallbackExceptionReachesTheCallerAndLeavesNoPartFile) {
    // The callback throws on its first call, in the middle of a download, so the clean-up has to
    // happen while the exception is on its way out.
    const std::string target = dir.file("throw.bin");
    EXPECT_THROW(download(requestFor("/sized"), target,
                          [](long long, long long) { throw std::runtime_error("cancelled"); }),
                 std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
}

TEST_F(HttpTest, DownloadThatCannotCreateItsFileSendsNothing) {
    // A plain file stands where a folder is needed, so creating the path below it must fail. The
    // empty record at the end shows that the file is opened before the server is contacted.
    test::writeTestFile(dir.file("plain"), "x");
    const std::string target = dir.file("plain/below/file.bin");
    const Response r = download(requestFor("/hello"), target, {});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.error, "Could not create " + target);
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(HttpTest, FullDiskIsReportedAndTheStatusKept) {
    // On Linux this device opens normally and fails writes with "no space left".
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
    // stdio may hold 3000 bytes in its buffer, so the failure shows up during the exchange only
    // because each chunk is flushed.
    const Response r = perform(requestFor("/sized"), full, {});
    std::fclose(full);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error, "disk full");
    EXPECT_EQ(r.failure, Failure::kDiskFull);
}

TEST_F(HttpTest, ConcurrentRequestsShareTheSessionSafely) {
    std::vector<std::future<int>> jobs;
    for (int i = 0; i < 4; ++i) {
        jobs.push_back(std::async(std::launch::async, [this] {
            int good = 0;
            // Each job only counts its matches, true adding 1, and the assertion is made on the
            // test's thread, where 10 means that no request in that job went wrong.
            for (int j = 0; j < 10; ++j) good += get(server.url("/hello")).body == "hello";
            return good;
        }));
    }
    for (auto& job : jobs) EXPECT_EQ(job.get(), 10);
    EXPECT_NE(transport::session(), nullptr);
}

TEST(HttpErrorText, NamesTheStepAndTheKindOfFailure) {
    struct Case {
        int code;
        const char* step;
        const char* text;
    };
    // The step is put in front of the text as given. The last code has no wording of its own and
    // takes the fallback form, step and number.
    for (const Case& c : {Case{CURLE_OPERATION_TIMEDOUT, "request", "request: timed out"},
                          Case{CURLE_COULDNT_RESOLVE_HOST, "request", "request: server name not found"},
                          Case{CURLE_COULDNT_CONNECT, "request", "request: could not connect"},
                          Case{CURLE_RECV_ERROR, "read", "read: connection dropped"},
                          Case{CURLE_PEER_FAILED_VERIFICATION, "request", "request: secure connection failed"},
                          Case{CURLE_BAD_CONTENT_ENCODING, "read", "read failed (61)"}}) {
        EXPECT_EQ(errorText(c.step, c.code), c.text);
    }
}

TEST(Endpoint, EnvironmentOverridesThePublicAddress) {
    EXPECT_EQ(endpointVariable("romm"), "QUARN_ENDPOINT_ROMM");
    // The name is upper-cased, and both '-' and '.' become '_', as an environment variable's name
    // needs.
    EXPECT_EQ(endpointVariable("steam-store.v2"), "QUARN_ENDPOINT_STEAM_STORE_V2");
    unsetenv("QUARN_ENDPOINT_TEST_SERVICE");
    EXPECT_EQ(endpoint("test_service", "https://public.example/api"), "https://public.example/api");
    // A variable that is set but empty counts as not set, so the public address still applies.
    setenv("QUARN_ENDPOINT_TEST_SERVICE", "", 1);
    EXPECT_EQ(endpoint("test_service", "https://public.example/api"), "https://public.example/api");
    setenv("QUARN_ENDPOINT_TEST_SERVICE", "http://127.0.0.1:4242", 1);
    EXPECT_EQ(endpoint("test_service", "https://public.example/api"), "http://127.0.0.1:4242");
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that follow.
    unsetenv("QUARN_ENDPOINT_TEST_SERVICE");
}

}  // namespace
}  // namespace qn::http
