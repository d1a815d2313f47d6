#pragma once
// The program's command line: no option opens the launcher; "--guest" (with "--join" and
// "--seat") runs the streaming guest instead; "--selftest" runs the self-test. The guest without a
// window: "--headless", with "--frames N" (leave after N pictures), "--dump-frame <png>" (the last
// picture) and "--log" (write the guest's log file). "--help" (or "-h"), and any argument that is
// none of these nor the value of one, lists the options instead of starting anything.
#include <string>
#include <vector>

namespace qn {

struct CommandLine {
    bool guest = false;
    std::string joinText;  // guest: the address or invite line after "--join"
    unsigned seat = 0;     // guest: the number after "--seat" (0 when not a number)
    bool headless = false;
    int frames = 0;           // guest, headless: the number after "--frames" (0 = no limit)
    std::string dumpFrame;    // guest, headless: the path after "--dump-frame"
    bool writeLog = false;    // guest: "--log"
    bool selfTest = false;
    bool help = false;     // "--help" or "-h": list the options and start nothing
    std::string unknown;   // the first argument that is no option and no option's value
};

// args[0] is the program and is skipped. Options match whole arguments, case-sensitively.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// What "--help" prints: every option with what it does, one line each.
std::string commandLineHelp();
// What an unknown argument gets instead of a start, on standard error: the argument named, then
// the options.
std::string unknownOptionText(const std::string& argument);

// The leading decimal number of the text after blanks and an optional sign, clamped to the int
// range; 0 when there is none ("2" gives 2, "3x" gives 3, "x" gives 0).
int leadingInt(const std::string& text);

}  // namespace qn
