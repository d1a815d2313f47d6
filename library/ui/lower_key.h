#pragma once
// Keys that lists of thousands of games build once per game or id. Plain ASCII ids and paths that
// are already in normal form, the usual case, skip the general conversions.
#include <string>

namespace qn {

// Equal to toLower(text) for every text.
std::string lowerKey(const std::string& text);
// Equal to pathKey(path) for every path.
std::string quickPathKey(const std::string& path);

}  // namespace qn
