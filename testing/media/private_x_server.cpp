/*
 * Keeps an X server as a child process for the life of one object and shrinks its monitor on
 * request. The constructor calls start() with one display after another until running() holds.
 * start() forks, reads the display number from a pipe and points DISPLAY at it; resize() then
 * connects to that display through RandR and keeps the connection for later calls. The destructor
 * closes that connection, restores DISPLAY and ends the child, in that order.
 */
#include "testing/media/private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "testing/test_servers.h"

namespace qn::test {

struct PrivateXServer::Connection {
    xcb_connection_t* connection = nullptr;
    ~Connection() {
        if (connection != nullptr) xcb_disconnect(connection);
    }
};

PrivateXServer::PrivateXServer(int width, int height, bool reachableFromOtherNetworks) {
    // The lowest free number in this namespace, or one of a range far above it (tried in turn).
    std::vector<std::string> numbers = {""};
    if (reachableFromOtherNetworks) {
        numbers.clear();
        // Process 1234 tries :2372 to :2379, since 1234 * 8 % 4000 is 1872. Processes with
        // neighbouring ids get separate blocks of eight; ids 500 apart share one.
        for (int i = 0; i < 8; ++i) numbers.push_back(":" + std::to_string(500 + (getpid() * 8 + i) % 4000));
    }
    for (const std::string& display : numbers) {
        start(width, height, display);
        // A failed start leaves pid_ at -1, so the next number is tried. A later success does not
        // clear why_.
        if (running()) break;
    }
}

void PrivateXServer::start(int width, int height, const std::string& display) {
    int pipeEnds[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile: a stray
    // copy of the writing end would hide the end of file that tells of a failed server.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        why_ = std::string("no pipe: ") + std::strerror(errno);
        return;
    }
    const std::string fd = std::to_string(pipeEnds[1]);
    // Made before the fork: the child of a process with threads only execs.
    std::vector<std::string> where = {"-displayfd", fd};
    if (!display.empty()) where.insert(where.begin(), display);
    const std::vector<std::string> words = xServerCommand(width, height, where);
    std::vector<const char*> arguments;
    // These pointers lead into `words`, which must stay unchanged until the exec.
    for (const std::string& word : words) arguments.push_back(word.c_str());
    arguments.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // Only the writing end survives the exec; Xvfb writes its display number there when ready.
        fcntl(pipeEnds[1], F_SETFD, 0);
        int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        execv(arguments[0], const_cast<char* const*>(arguments.data()));
        // Reached only when the exec failed. _exit skips the exit handlers and buffered output
        // copied from the parent, and closes the pipe, so the parent's read ends.
        _exit(127);
    }
    // With the parent's own copy open, a dead child would never show as end of file.
    close(pipeEnds[1]);
    if (pid_ < 0) {
        why_ = std::string("no process: ") + std::strerror(errno);
        close(pipeEnds[0]);
        return;
    }
    std::string number;
    char buffer[16];
    // An Xvfb that fails closes the pipe at once; one that starts writes when ready, which on a
    // loaded machine (compiling its keyboard map) took over 10 s.
    pollfd wait{pipeEnds[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on to the newline. The 60 s limit holds for
    // each wait, not for the sum.
    while (number.find('\n') == std::string::npos && poll(&wait, 1, 60000) > 0) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    if (number.find('\n') == std::string::npos) {
        why_ = "Xvfb did not start";
        kill(pid_, SIGTERM);
        // Reaps the child, which would otherwise stay as a zombie.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    // Reached at most once per object, as the constructor stops at the first success. An unset
    // DISPLAY leaves oldDisplay_ empty, and the destructor then unsets it again.
    if (const char* old = getenv("DISPLAY")) oldDisplay_ = old;
    setenv("DISPLAY", display_.c_str(), 1);
}

PrivateXServer::~PrivateXServer() {
    connection_.reset();
    // Without a started server DISPLAY was never changed, so there is nothing to restore.
    if (pid_ <= 0) return;
    if (oldDisplay_) {
        setenv("DISPLAY", oldDisplay_->c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace qn::test

namespace qn::test {

// Needs a started server, since only a successful start() sets display_. The steps build on each
// other: create a mode, attach it to the first output, switch the first CRTC to it, then fit the
// screen.
bool PrivateXServer::resize(int width, int height) {
    if (!connection_) {
        connection_ = std::make_unique<Connection>();
        connection_->connection = xcb_connect(display_.c_str(), nullptr);
    }
    xcb_connection_t* c = connection_->connection;
    if (xcb_connection_has_error(c)) return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    xcb_randr_get_screen_resources_current_reply_t* resources = xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, screen->root), nullptr);
    if (resources == nullptr || resources->num_outputs < 1 || resources->num_crtcs < 1) {
        free(resources);
        return false;
    }
    xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
    xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(resources)[0];
    free(resources);

    const std::string name = std::to_string(width) + "x" + std::to_string(height);
    xcb_randr_mode_info_t mode{};
    mode.width = static_cast<uint16_t>(width);
    mode.height = static_cast<uint16_t>(height);
    mode.htotal = mode.width;
    mode.vtotal = mode.height;
    // With no blanking the totals equal the visible size, so the clock divided by them gives 60
    // Hz: 1280x720 needs 55,296,000. The product is an int; 7680x4320 gives 1,990,656,000 and
    // still fits.
    mode.dot_clock = static_cast<uint32_t>(width * height * 60);
    mode.name_len = static_cast<uint16_t>(name.size());
    xcb_randr_create_mode_reply_t* created = xcb_randr_create_mode_reply(
        c, xcb_randr_create_mode(c, screen->root, mode, static_cast<uint32_t>(name.size()), name.c_str()), nullptr);
    // RandR refuses a mode name that is already in use, as on a second call with the same size.
    if (created == nullptr) return false;
    const xcb_randr_mode_t id = created->mode;
    free(created);
    free(xcb_request_check(c, xcb_randr_add_output_mode_checked(c, output, id)));
    // The monitor shrinks first, then the screen to it.
    xcb_randr_set_crtc_config_reply_t* set = xcb_randr_set_crtc_config_reply(
        c, xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, 0, 0, id,
                                     XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
        nullptr);
    // A protocol error gives no reply at all, while other refusals come as a status within one.
    bool ok = set != nullptr && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    free(set);
    // RandR wants the active CRTC to lie inside the new screen, hence the order. The last two
    // values are millimetres: 1280 pixels become 320 mm, about 102 dpi.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_randr_set_screen_size_checked(c, screen->root, static_cast<uint16_t>(width),
                                             static_cast<uint16_t>(height), static_cast<uint32_t>(width / 4),
                                             static_cast<uint32_t>(height / 4)));
    ok = ok && error == nullptr;
    free(error);
    // A refusal here does not change the result.
    free(xcb_request_check(c, xcb_randr_set_output_primary_checked(c, screen->root, output)));
    return ok;
}

}  // namespace qn::test
