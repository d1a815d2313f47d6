#pragma once
// The ways a game is handed to the desktop: opening a URI, a document, a folder or a desktop entry
// with the desktop's handler; starting a program in its own folder; and starting a storefront
// game through its client's URI. Each returns once the start was accepted or refused; started
// programs are never waited for or watched, and they outlive this process.
#include <string>
#include <vector>

#include "library/model/model_tables.h"

namespace qn {

struct Game;

// Opens the target with the desktop: a URI ("steam://...") with its scheme's handler, a desktop
// entry (".desktop", the Linux shortcut) by starting its application with the files, any other
// file or a folder with the default application of its type. The desktop's handlers take no
// arguments, so files are only handed to a desktop entry. True when the desktop accepted it.
bool shellExecuteOpen(const std::string& target, const std::vector<std::string>& files = {});

// Starts the program with the arguments (an argument list, never parsed by a shell) in the
// program's own folder. A desktop entry goes through shellExecuteOpen with the arguments as its
// files. The user's error text, empty when the program was started.
std::string startProcess(const std::string& executable, const std::vector<std::string>& arguments);

// The client URI that starts a storefront game; empty when the id cannot be put in one safely.
std::string storefrontLaunchUri(Storefront storefront, const std::string& storefrontGameId);

// Starts a storefront game through its client's URI, or from its installed program (an
// installed GOG game always, an installed Epic game when the Epic URI is refused). The user's
// error text, empty when the game was started.
std::string launchStorefrontGame(const Game& game, Storefront storefront, const std::string& storefrontGameId);

}  // namespace qn
