#pragma once
// The ways a game is handed to the desktop: opening a URI, a document, a folder or a desktop entry
// with the desktop's handler; starting a program in its own folder; and starting a storefront
// game through its client's URI. Each returns once the start was accepted or refused; started
// programs are never waited for or watched, and they outlive this process.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "library/model/model_tables.h"

namespace qn {

struct Game;

// A desktop entry (".desktop", the Linux shortcut) by its name.
bool isDesktopEntry(const std::string& path);

// Opens the target with the desktop: a URI ("steam://...") with its scheme's handler, a desktop
// entry (".desktop", the Linux shortcut) by starting its application with the files, any other
// file or a folder with the default application of its type. The desktop's handlers take no
// arguments, so files are only handed to a desktop entry. True when the desktop accepted it.
bool shellExecuteOpen(const std::string& target, const std::vector<std::string>& files = {});

// Starts the program with the arguments (an argument list, never parsed by a shell) in the
// program's own folder. A desktop entry goes through shellExecuteOpen with the arguments as its
// files. The user's error text, empty when the program was started.
std::string startProcess(const std::string& executable, const std::vector<std::string>& arguments);

// How long a started emulator is watched for quitting at once.
inline constexpr std::chrono::milliseconds kQuitAtOnceWindow{2000};

// "emulator-output.log" in the data folder: what started emulators write to their standard output
// and error, at most 1 MiB per file (the previous file is kept as "emulator-output.log.1").
std::string emulatorOutputLogPath();

// Gets the user's error text once a start is settled; empty when the program was started.
using StartSettled = std::function<void(const std::string& error)>;

// Starts an emulator program as startProcess does, with its output going to the emulator output
// log, and watches it for the window on a background job: a program that quits in that time with
// a non-zero status or a signal is a failed start, "<name> quit at once (exit N)" with the last
// lines it wrote and where the log is. `settled` runs once: at once on this thread for a start
// that is refused, else from the job.
void startEmulator(const std::string& name, const std::string& executable, const std::vector<std::string>& arguments,
                   StartSettled settled, std::chrono::milliseconds window = kQuitAtOnceWindow);

// The message for an emulator that quit at once: the first line, then the last lines of its
// output (standard output and error as they came; control sequences and broken characters
// cleaned out, long lines cut), then the emulator output log's path.
std::string quitAtOnceMessage(const std::string& name, bool bySignal, int code, const std::string& output);

// Whether a message names the emulator output log, so the user can be offered to open it.
bool namesEmulatorOutputLog(const std::string& message);

// The client URI that starts a storefront game; empty when the id cannot be put in one safely.
std::string storefrontLaunchUri(Storefront storefront, const std::string& storefrontGameId);

// Starts a storefront game through its client's URI, or from its installed program (an
// installed GOG game always, an installed Epic game when the Epic URI is refused). The user's
// error text, empty when the game was started.
std::string launchStorefrontGame(const Game& game, Storefront storefront, const std::string& storefrontGameId);

}  // namespace qn
