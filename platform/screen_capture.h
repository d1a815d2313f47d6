#pragma once
// The picture of the main monitor for the streaming host. A capture owns its own connection to the
// X server, so it can live on one thread apart from the rest of the program, and a lost server
// ends only the capture. Pictures come through shared memory; the server tells when the screen
// changed, so a still screen costs nothing.
#include <cstdint>
#include <memory>
#include <string>

namespace qn::platform {

// A grabbed picture: 4 bytes a pixel (blue, green, red, unused), rows `stride` bytes apart. Valid
// until the next grab or until the capture is destroyed.
struct ScreenImage {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

enum class ScreenChange {
    Changed,  // something was drawn since the last grab (or the server cannot tell)
    Unchanged,  // nothing within the time
    Lost,  // the connection to the X server is gone
};

class ScreenCapture {
public:
    // Opens the capture of the primary monitor (RandR's primary output, else the whole screen) of
    // the X server named by DISPLAY. Null when there is no usable X11 display, with the reason in
    // `why` ("DISPLAY is not set", "this is a Wayland session", "the X server has no MIT-SHM", ...).
    // Use it on the calling thread only; SIGPIPE stays blocked there, so a server that goes away
    // ends the capture rather than the program.
    static std::unique_ptr<ScreenCapture> open(std::string& why);
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // Waits at most timeoutMs for the screen to change since the last grab.
    ScreenChange waitForChange(int timeoutMs);
    // Copies the monitor's picture as it is now; a changed monitor size takes effect here. False
    // when the server went away or refused the copy.
    bool grab(ScreenImage& image);

    struct State;

private:
    explicit ScreenCapture(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qn::platform
