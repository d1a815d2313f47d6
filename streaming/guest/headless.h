#pragma once
// The guest without a window ("--headless"): joins a host by its address or by a remote co-op
// invite line, prints every status text on its own line, counts the pictures, and leaves after a
// number of them, at the end of the session or on a termination request (SIGTERM, Ctrl+C).
// Picture, sound and pad run as in the window. For scripted runs, tests and machines without a
// display.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace qn::guest {

struct GuestApp;

struct HeadlessOptions {
    std::string joinText;  // the host address or invite line ("--join")
    unsigned seat = 0;     // 1 to 8 a player slot, anything else the next open seat
    int frames = 0;        // leave after this many pictures; 0 = run until the session ends
    std::string dumpFramePath;  // write the last picture there as PNG when leaving
    bool writeLog = false;      // write the guest's log file
    // Tests point the guest at a stand-in host's ports.
    std::function<void(GuestApp&)> hostPorts;
};

// Returns the exit code: 0 after a session whose stream ran (and whose picture, when one was to be
// written, was written), else 1.
int runHeadless(const HeadlessOptions& options, std::FILE* out = stdout);

// The picture as PNG (RGBA) at path, replacing the file atomically. False when there is none or the
// file cannot be written.
bool savePicturePng(const uint8_t* bgra, int width, int height, const std::string& path);

}  // namespace qn::guest
