#pragma once
// Launch argument templates: the text after an emulator's program with a placeholder where the
// game goes. "{rom}", "{ImagePath}" and "{ROM}" stand for the game path, "{ImageName}" and
// "{ImageNameNoExt}" for the game's file name with and without its extension, "{user_name}" for
// the user's login name and %NAME% for an environment variable (%HOME% for the user's home folder).
// Plain functions over UTF-8 text; they read only their arguments, the login name and the
// environment, and may be called from any thread.
#include <string>
#include <vector>

#include "foundation/path_text.h"

namespace qn {

struct Emulator;
struct Game;

// The argument text for one start, as shown to the user: placeholders and environment references
// expanded, the game's path and names put in (quoted wherever they contain a blank-like byte), or
// the quoted path alone for an empty template.
std::string expandLaunchTemplate(const std::string& launchTemplate, const std::string& gamePath);

// The arguments handed to the program for one start. The template is split into arguments first
// and each argument is expanded on its own, so nothing put in (the game path, the user name, an
// environment value) can add, split or change arguments, whatever quotes or blanks it holds.
std::vector<std::string> launchArguments(const std::string& launchTemplate, const std::string& gamePath);

// The quoted program, a blank and the expanded template for the game's path; empty without an
// emulator.
std::string launchCommandLine(const Game& game, const Emulator* emulator);

// Splits an argument text the way Windows programs read their command line: blanks and tabs
// separate arguments, double quotes group and are removed, backslashes escape quotes only.
std::vector<std::string> parseArguments(const std::string& text);

// The template with the user's home folder written as %HOME%, so it works under any account.
// Unchanged (not even trimmed) when the home folder does not occur in it as a whole folder.
std::string portableLaunchTemplate(const std::string& launchTemplate);

// Trims the template, repairs one legacy form and makes it portable.
std::string fixLegacyLaunchTemplate(const std::string& launchTemplate);

}  // namespace qn
