#pragma once
// A reader of Valve's KeyValues text, the format of Steam's "libraryfolders.vdf" and app manifests
// ("appmanifest_<id>.acf"): quoted strings, braces and backslash escapes; everything else (white
// space, unquoted words, comments, conditions in square brackets) is skipped.
#include <map>
#include <string>

namespace qn::storefronts {

struct VdfNode {
    std::map<std::string, std::string> values;  // keys compared byte by byte; the last value wins
    std::map<std::string, VdfNode> children;    // a repeated block replaces the earlier one whole
};

// Blocks nest at most this deep; a deeper block is skipped with its key as it is read, keeping
// nothing of it. Steam's files nest three levels, and the cap keeps any text, however many "{" it
// holds, from exhausting the stack or taking more memory than a small multiple of its size.
inline constexpr int kVdfMaxDepth = 64;

// Never fails: any text gives a tree, possibly empty. The root stands for the whole text (an app
// manifest's content is the root's child "AppState"); a "}" at the top level ends the text.
VdfNode parseVdf(const std::string& text);

}  // namespace qn::storefronts
