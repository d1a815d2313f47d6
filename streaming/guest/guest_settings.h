#pragma once
// The guest's own settings, kept apart from the launcher's: "linux-guest-settings.ini" in the data
// folder, an INI file of decimal integers. Loading clamps every value into its range; sessions read
// the file again at each Join, so a change applies the next time the player joins.
#include <string>

namespace qn::guest {

struct GuestSettings {
    int bufferMs = 40;         // sound held back before playback, 20..150 ms
    int syncToleranceMs = 10;  // how far playback may fall behind before it skips ahead, 0..100 ms
    bool hideAddresses = false;  // mask every address the streaming window and the Streaming tab show
};

std::string settingsPath();
// The defaults when the file is missing or unreadable.
GuestSettings loadSettings();
// Writes the three keys atomically; false when the file cannot be written.
bool saveSettings(const GuestSettings& settings);

// The file's text to settings: keys read as integers the way the system's profile reader does
// (non-numeric reads 0, a missing key its default), then clamped; hideAddresses is any non-zero.
GuestSettings parseSettings(const std::string& iniText);
std::string formatSettings(const GuestSettings& settings);

// Where the settings sliders land: the buffer in steps of 10 (a position ending in 5 rounds up),
// the tolerance in steps of 5 (to the nearest), each within its range.
int snapBufferMs(int position);
int snapSyncToleranceMs(int position);

}  // namespace qn::guest
