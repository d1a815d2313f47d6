#pragma once
// A picture of a window as drawn: the frame loop writes one PNG when the environment asks
// for it with QUARN_SCREENSHOT=<path>, a few frames after start, so a person or a test can look at
// what the window shows.
#include <string>

namespace qn {

// The PNG path asked for, or "".
std::string screenshotRequestPath();

// Frames drawn before the picture is taken, so layouts that settle over a frame or two have settled.
constexpr int kScreenshotFrame = 10;

// Reads the current back buffer (width x height pixels) and writes it as a PNG, replacing the file
// at once. False when the pixels cannot be read or the file written.
bool saveBackBufferPng(int width, int height, const std::string& path);

}  // namespace qn
