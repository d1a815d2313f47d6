#pragma once
// The layers of the code, read from the README's "How the code is laid out" table, and the two
// checks that keep the code to them: no file includes a header of a layer above its own folder's
// nor one of another folder of its own layer that its row does not list, and no target links a
// target of a layer above its own. Every source folder must be placed.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qn::test {

struct Layer {
    std::string name;
    // Folders relative to the source root, with a trailing "/"; "x/**" places every folder below x/.
    std::vector<std::string> folders;
    // Per folder of the layer (as written in its row), the other folders of the layer its files may
    // include. A folder may always include its own headers and those of folders inside it or around
    // it (library/ui/ and library/ui/test_support/); a "x/**" row counts as one folder.
    std::map<std::string, std::vector<std::string>> peers;
};

// The layers, lowest first: the rows of the table under the README heading "How the code is laid
// out", each "| name | `folder/`, `folder/` ... | `peer/`, ... |" (the third column, the folders of
// the same layer the row's folders may include, may be empty or missing). Nothing, with the reason,
// when the section or its table is missing, a row places no folder or lists a folder of another
// layer as its peer.
std::optional<std::vector<Layer>> parseLayers(const std::string& readme, std::string& why);

// The C++ source files under root, relative to it, in a stable order. Hidden folders and build trees
// (folders holding CMakeCache.txt) are not read.
std::vector<std::string> sourceFiles(const std::string& root);

// The index of the layer that places the folder ("library/scan/"), or -1.
int layerOf(const std::vector<Layer>& layers, const std::string& folder);

// The problem with the include, as "file:line: ...", or nothing when the layers allow it: a header
// of a lower layer, or of the file's own layer in its own folder, one inside or around it, or one
// its row lists. Folders no layer places are reported elsewhere.
std::optional<std::string> includeProblem(const std::vector<Layer>& layers, const std::string& file, int line,
                                          const std::string& header);

// The includeProblem of every quoted include of the project's own headers in every source file
// under root, and one message for each source folder no layer places. Hidden folders and build
// trees (folders holding CMakeCache.txt) are not read.
std::vector<std::string> checkIncludes(const std::string& root, const std::vector<Layer>& layers);

// The include loops between the product's files under root: each loop a sorted list of the files
// that include one another round, a header and the source of the same name (a.h and a.cpp) counting
// as one file. Tests, their support, the benchmarks, the random-input runs and the test tools are
// not product files. Sorted; empty when the includes form no loop.
std::vector<std::vector<std::string>> includeLoops(const std::string& root);

// One line per target of the build: "name<TAB>folder/<TAB>dependency;dependency..." (the targets
// file the build writes). Messages for each target that links one of ours of a higher layer, and
// for each target whose folder no layer places.
std::vector<std::string> checkLinks(const std::string& targets, const std::vector<Layer>& layers);

}  // namespace qn::test
