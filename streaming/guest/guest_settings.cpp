/*
 * Turns the guest's settings into INI text and back, and keeps that text in one file in the data
 * folder. Loading reads a bounded piece of the file and hands it to the parser, which scans the
 * text again for each key and clamps the result. Saving formats the struct and writes the file
 * atomically. The two snap functions map slider positions onto the same ranges and use no file.
 */
#include "streaming/guest/guest_settings.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <optional>

#include "foundation/paths.h"
#include "foundation/text.h"

namespace qn::guest {
namespace {

// A settings file is a few dozen bytes; reading stops here so a stray huge file costs nothing.
constexpr std::streamsize kMaxFileBytes = 64 << 10;

// Leading blanks, an optional sign and decimal digits; 0 when there are none. Held within int.
int profileInteger(const std::string& value) {
    size_t at = value.find_first_not_of(" \t");
    if (at == std::string::npos) return 0;
    bool negative = false;
    if (value[at] == '+' || value[at] == '-') negative = value[at++] == '-';
    long long number = 0;
    // Capping at INT_MAX + 1 on every digit keeps a long run of digits from overflowing, while
    // still letting -2147483648 come out exact; the clamp below brings the positive case back to
    // INT_MAX.
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at)
        number = std::min<long long>(number * 10 + (value[at] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative) number = -number;
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

// The value of section/key (both matched without regard to case); the first occurrence wins.
std::optional<std::string> profileValue(const std::string& text, const std::string& section,
                                        const std::string& key) {
    std::string current;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without its closing bracket still ends the previous section, so the keys
            // after "[audio" belong to none.
            current = close == std::string::npos ? std::string() : toLower(trim(line.substr(1, close - 1)));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos || current != section) continue;
        // Only the file's side is lowered, so callers must pass section and key in lower case.
        if (toLower(trim(line.substr(0, equals))) == key) return trim(line.substr(equals + 1));
    }
    return std::nullopt;
}

int readInteger(const std::string& text, const std::string& section, const std::string& key, int fallback) {
    const auto value = profileValue(text, section, key);
    return value ? profileInteger(*value) : fallback;
}

}  // namespace

std::string settingsPath() { return joinPath(dataFolder(), "linux-guest-settings.ini"); }

GuestSettings parseSettings(const std::string& iniText) {
    GuestSettings settings;
    settings.bufferMs = std::clamp(readInteger(iniText, "audio", "bufferms", 40), 20, 150);
    settings.syncToleranceMs = std::clamp(readInteger(iniText, "audio", "synctolerancems", 10), 0, 100);
    settings.hideAddresses = readInteger(iniText, "privacy", "hideaddresses", 0) != 0;
    return settings;
}

std::string formatSettings(const GuestSettings& settings) {
    return "[audio]\nbufferMs=" + std::to_string(settings.bufferMs) +
           "\nsyncToleranceMs=" + std::to_string(settings.syncToleranceMs) +
           "\n\n[privacy]\nhideAddresses=" + (settings.hideAddresses ? "1" : "0") + "\n";
}

GuestSettings loadSettings() {
    std::ifstream file(settingsPath(), std::ios::binary);
    if (!file) return {};
    std::string text(static_cast<size_t>(kMaxFileBytes), '\0');
    file.read(text.data(), kMaxFileBytes);
    // A shorter file ends the read early; gcount gives the bytes that arrived, and the filler
    // after them is cut off.
    text.resize(static_cast<size_t>(file.gcount()));
    return parseSettings(text);
}

bool saveSettings(const GuestSettings& settings) {
    return writeFileAtomic(settingsPath(), formatSettings(settings));
}

int snapBufferMs(int position) {
    position = std::clamp(position, 0, 1000);
    // 24 gives 9 / 10 * 10 + 20 = 20 and 25 gives 10 / 10 * 10 + 20 = 30. Position 0 gives -10 +
    // 20 = 10, which the clamp lifts to 20.
    return std::clamp((position - 15) / 10 * 10 + 20, 20, 150);
}

int snapSyncToleranceMs(int position) {
    position = std::clamp(position, 0, 1000);
    // 7 gives 9 / 5 * 5 = 5, and 8 gives 10 / 5 * 5 = 10.
    return std::clamp((position + 2) / 5 * 5, 0, 100);
}

}  // namespace qn::guest
