#pragma once
// The layers of the code, read from the README's "How the code is laid out" table, and the two
// checks that keep the code to them: no file includes a header of a layer above its own folder's,
// and no target links a target of a layer above its own. Every source folder must be placed.
#include <optional>
#include <string>
#include <vector>

namespace qn::test {

struct Layer {
    std::string name;
    // Folders relative to the source root, with a trailing "/"; "x/**" places every folder below x/.
    std::vector<std::string> folders;
};

// The layers, lowest first: the rows of the table under the README heading "How the code is laid
// out", each "| name | `folder/`, `folder/` ... |". Nothing, with the reason, when the section or
// its table is missing or a row places no folder.
std::optional<std::vector<Layer>> parseLayers(const std::string& readme, std::string& error);

// The index of the layer that places the folder ("library/scan/"), or -1.
int layerOf(const std::vector<Layer>& layers, const std::string& folder);

// Every quoted include of every source file under root that names a header of a layer above the
// file's own, as "file:line: ..." messages; also one message for each source folder no layer
// places. Hidden folders and build trees (folders holding CMakeCache.txt) are not read.
std::vector<std::string> checkIncludes(const std::string& root, const std::vector<Layer>& layers);

// One line per target of the build: "name<TAB>folder/<TAB>dependency;dependency..." (the targets
// file the build writes). Messages for each target that links one of ours of a higher layer, and
// for each target whose folder no layer places.
std::vector<std::string> checkLinks(const std::string& targets, const std::vector<Layer>& layers);

}  // namespace qn::test
