#pragma once
// An X server of the test's own (Xvfb), for tests and benchmarks that must know every pixel of the
// screen: windows of other tests drawn on the shared test display would cover theirs. DISPLAY
// points at it while the object lives; the server is killed by its process id afterwards.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace qn::test {

class PrivateXServer {
public:
    // reachableFromOtherNetworks: for a test whose program runs in a network namespace of its own,
    // which reaches an X server only through its file socket in /tmp/.X11-unix. A server in another
    // namespace that took the same display number replaces that file, so such a server takes a
    // number the others (which take the lowest free one in their own namespace) do not.
    PrivateXServer(int width, int height, bool reachableFromOtherNetworks = false);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // False when Xvfb could not start; why() says what went wrong.
    bool running() const { return pid_ > 0; }
    const std::string& why() const { return why_; }
    const std::string& display() const { return display_; }
    // The server's process, for a benchmark that sets how it is scheduled.
    pid_t pid() const { return pid_; }
    // Shrinks the server's one monitor (and its screen) through RandR, the way a user lowers the
    // resolution, and makes that monitor the primary one. False when refused.
    bool resize(int width, int height);

private:
    // Starts Xvfb on the display `display` (":N"), or the lowest free one for "".
    void start(int width, int height, const std::string& display);

    pid_t pid_ = -1;
    std::string display_;
    std::string why_;
    std::optional<std::string> oldDisplay_;
    // The connection that made the monitor's modes: they live as long as it does.
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace qn::test
