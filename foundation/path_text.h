#pragma once
// Paths written as text by a person: typed into a field, pasted from a file manager or a terminal,
// or written into a launch template with variables of the environment. Any thread.
#include <string>

namespace qn {

// Replaces every %NAME% whose variable is set with its value; unset names and lone percent
// signs stay as written.
std::string expandEnvironmentReferences(const std::string& text);

// The shell's forms of a variable, "$NAME" and "${NAME}", and a leading "~" for the home folder.
// Unset variables stay as written, so a folder named with a "$" is not lost.
std::string expandShellReferences(const std::string& text);

// A pasted or typed text as a path: trimmed, surrounding quotes dropped, a file:// URL turned into
// its path (percent-decoding it, keeping the leading "/"), %NAME%, $NAME, ${NAME} and a leading "~"
// expanded, and normalised.
std::string cleanPastedPath(const std::string& text);

}  // namespace qn
