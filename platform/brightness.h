#pragma once
// Display brightness: laptop panels through the kernel's backlight devices, monitors through
// DDC/CI (the ddcutil program).
#include <string>

namespace qn::platform {

struct BrightnessRange {
    int minimum = 0;
    int current = 0;
    int maximum = 0;
};

// The level one step (-1 or +1) away: a sixteenth of the range when the range is 32 or more,
// else 1, clamped to the range.
int brightnessAfterStep(const BrightnessRange& range, int step);

// Steps every display whose brightness can be set. Blocks while a monitor answers (DDC/CI is slow).
// False with a reason when no display's brightness could be changed.
bool stepDisplayBrightness(int step, std::string& why);

// The same for the backlight devices below a folder laid out like /sys/class/backlight (each a
// folder with "brightness" and "max_brightness"). False with a reason when none could be changed.
bool stepBacklights(const std::string& backlightFolder, int step, std::string& why);

}  // namespace qn::platform
