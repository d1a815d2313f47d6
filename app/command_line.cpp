#include "app/command_line.h"

#include <algorithm>
#include <climits>

namespace qn {

int leadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    for (size_t g = 1; g < args.size(); ++g) {
        if (args[g] != "--guest") continue;
        line.guest = true;
        // Every argument after "--guest" is looked at, so a value is also examined as an option.
        for (size_t k = g + 1; k < args.size(); ++k) {
            if (args[k] == "--headless") line.headless = true;
            if (args[k] == "--log") line.writeLog = true;
            if (k + 1 == args.size()) break;
            if (args[k] == "--join") line.joinText = args[k + 1];
            if (args[k] == "--seat") line.seat = static_cast<unsigned>(leadingInt(args[k + 1]));
            if (args[k] == "--frames") line.frames = std::max(0, leadingInt(args[k + 1]));
            if (args[k] == "--dump-frame") line.dumpFrame = args[k + 1];
        }
        return line;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--selftest") line.selfTest = true;
    }
    return line;
}

}  // namespace qn
