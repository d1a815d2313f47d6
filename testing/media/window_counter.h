#pragma once
// For the end-to-end tests that run the real program on an X server of their own: the program,
// asked to, writes numbers on its window after each frame (how many frames it drew, how many key
// and mouse button events it took), so a test waits for the frame that follows its key or its
// click instead of for a time. This reads them, from the window of a given process.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qn::test {

class WindowCounter {
public:
    // On the X server `display` (":N"); `property` is the name of the window property (32-bit
    // cardinals) the numbers are in.
    WindowCounter(const std::string& display, const std::string& property);
    ~WindowCounter();
    WindowCounter(const WindowCounter&) = delete;
    WindowCounter& operator=(const WindowCounter&) = delete;

    // The numbers on the window of process `pid` (the first window that bears the property, where
    // a window names no process); none before it wrote any, or once its window is gone.
    std::vector<uint32_t> read(pid_t pid);
    // The window they were read from last; 0 while there is none.
    uint32_t window() const { return window_; }
    // For a program started again: its window is looked for anew.
    void forget() { window_ = 0; }

private:
    struct Connection;
    Connection* connection_;
    uint32_t window_ = 0;
};

}  // namespace qn::test
