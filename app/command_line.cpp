/*
 * Turns the program's arguments into a CommandLine and holds the texts that list the options. The
 * whole list is first searched for a help request and the first unknown argument; then "--guest"
 * decides which options count, and "--selftest" is looked for only without it. Nothing is reported
 * as an error here: the caller has to look at the help and unknown fields before it acts on the
 * rest.
 */
#include "app/command_line.h"

#include <algorithm>
#include <climits>

namespace qn {
namespace {

// A new option has to be named here or in takesValue, read in parseCommandLine and listed in
// commandLineHelp; otherwise it ends up in the unknown field.
bool isFlag(const std::string& arg) {
    return arg == "--guest" || arg == "--selftest" || arg == "--headless" || arg == "--log" || arg == "--help" ||
           arg == "-h";
}

bool takesValue(const std::string& arg) {
    return arg == "--join" || arg == "--seat" || arg == "--frames" || arg == "--dump-frame";
}

// An option's value is also looked at as an option (the guest reads "--join --seat 3" as seat 3),
// so an argument counts as known when it is an option or follows one that takes a value.
void findHelpAndUnknown(const std::vector<std::string>& args, CommandLine& line) {
    for (size_t i = 1; i < args.size(); ++i) {
        // Starting at 1 skips the program and keeps args[i - 1] in range. In "--join --help" the
        // second word is a value, so it does not ask for help.
        const bool isValue = takesValue(args[i - 1]);
        if ((args[i] == "--help" || args[i] == "-h") && !isValue) line.help = true;
        if (!isFlag(args[i]) && !takesValue(args[i]) && !isValue && line.unknown.empty()) line.unknown = args[i];
    }
}

}  // namespace

std::string commandLineHelp() {
    return "Usage: quarn [option...]\n"
           "Without an option Quarn opens the game library.\n"
           "\n"
           "  --selftest              run Quarn's own checks on this computer, print and save the report,\n"
           "                          and exit with the number of failed checks\n"
           "  --guest                 open the streaming window to play on another PC; after it:\n"
           "    --join <host>         the host's address or the remote co-op invite line to join\n"
           "    --seat <1-8>          the player to join as\n"
           "    --headless            join without a window (with --join); leave with Ctrl+C\n"
           "    --frames <N>          without a window: leave after N pictures\n"
           "    --dump-frame <file>   without a window: write the last picture to this PNG file\n"
           "    --log                 write quarn-guest.log in the data folder\n"
           "  --help, -h              show these options\n";
}

std::string unknownOptionText(const std::string& argument) {
    return "quarn: unknown option \"" + argument + "\"\n\n" + commandLineHelp();
}

int leadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // One sign at most is consumed: "+-3" stops at the minus and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops before a long row of digits can overflow the long long. The limit is one above
        // INT_MAX so that "-2147483648" is still read exactly; "99999999999" stops at 9999999999
        // and is clamped below.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    findHelpAndUnknown(args, line);
    for (size_t g = 1; g < args.size(); ++g) {
        if (args[g] != "--guest") continue;
        line.guest = true;
        // Every argument after "--guest" is looked at, so a value is also examined as an option.
        for (size_t k = g + 1; k < args.size(); ++k) {
            if (args[k] == "--headless") line.headless = true;
            if (args[k] == "--log") line.writeLog = true;
            // The last argument has no follower, so args[k + 1] must not be read. The two flags
            // above need none and therefore count at the end too.
            if (k + 1 == args.size()) break;
            if (args[k] == "--join") line.joinText = args[k + 1];
            if (args[k] == "--seat") line.seat = static_cast<unsigned>(leadingInt(args[k + 1]));
            // A negative count becomes 0, which means no limit. When an option is repeated, its
            // last value wins.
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
