/*
 * Reads the layer table of a README and holds the source tree and the build's target list against
 * it; apart from that, finds circular includes. parseLayers turns the table into a vector whose
 * index is the layer's height, and the checks compare these indices, so the order of the rows is
 * the rule itself. Folders travel as strings relative to the root with a trailing slash, and
 * placing() maps such a string to its layer and row. checkIncludes feeds the includes of the files
 * from sourceFiles to includeProblem, while includeLoops needs no layers and hands a graph of the
 * product files to LoopFinder.
 */
#include "testing/layering.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace qn::test {
namespace {

namespace fs = std::filesystem;

// Strips spaces and tabs alone. Blank text returns early, because substr would throw on a start of
// npos.
std::string trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

// Starts at index 1 to step over the leading bar, and stores a cell when its closing bar is
// reached. "| top | `top/` |" gives "top" and "`top/`"; text after the last bar is dropped, so a
// last cell without a closing bar does not count.
std::vector<std::string> splitCells(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '|') {
            cells.push_back(trim(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return cells;
}

// Pairs the backticks from left to right and skips what stands between the pairs, which lets a
// cell carry notes: "`mid/` (with a note)" gives "mid/". A backtick without a partner ends the
// scan.
std::vector<std::string> backticked(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find('`', at)) != std::string::npos) {
        const size_t end = text.find('`', at + 1);
        // Without this stop the npos would wrap round in the arithmetic below.
        if (end == std::string::npos) break;
        out.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return out;
}

// Takes -1, the index for an unplaced folder, as well as a valid index.
std::string describe(const std::vector<Layer>& layers, int layer) {
    return layer < 0 ? std::string("no layer") : layers[static_cast<size_t>(layer)].name;
}

std::string unplaced(const std::string& folder) {
    return folder + ": no layer places this folder; place it in the table under \"How the code is laid out\" "
                    "in README.md";
}

// A quoted include; the header it names is the first group.
const std::regex& quotedInclude() {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    return include;
}

bool isSource(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".c" || ext == ".hpp";
}

}  // namespace

// The root itself is not tested for being hidden or a build tree, just the folders below it. Paths
// come out with forward slashes on every platform, which folderOf and the table's entries rely on.
std::vector<std::string> sourceFiles(const std::string& root) {
    std::vector<std::string> files;
    fs::recursive_directory_iterator it(root), end;
    for (; it != end; ++it) {
        const fs::path& path = it->path();
        if (it->is_directory()) {
            if (path.filename().string().starts_with(".") || fs::exists(path / "CMakeCache.txt")) {
                // Keeps the iterator from entering this folder at the next ++it, so the call has
                // to come before the loop advances.
                it.disable_recursion_pending();
            }
            continue;
        }
        if (it->is_regular_file() && isSource(path)) files.push_back(fs::relative(path, root).generic_string());
    }
    // Directory iteration has no set order; sorting makes the messages built from this list come
    // out the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

// Keeps the trailing slash, so "mid/b.cpp" gives "mid/", the form the table uses. A file in the
// root gives "", which no entry of a parsed table matches.
std::string folderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// Where the table places a folder: the layer's index (-1 for none) and the folder as its row
// writes it ("platform/linux/**" for platform/linux/x11/).
struct Place {
    int layer = -1;
    std::string entry;
};

// Whether a folder of the table ("library/scan/", "platform/linux/**") is or holds the folder.
bool places(const std::string& entry, const std::string& folder) {
    if (entry == folder) return true;
    if (!entry.ends_with("/**")) return false;
    const std::string base = entry.substr(0, entry.size() - 2);
    return folder.size() > base.size() && folder.starts_with(base);
}

// The first match in table order wins, so where two entries cover a folder, the earlier row
// decides both its layer and its peers.
Place placing(const std::vector<Layer>& layers, const std::string& folder) {
    for (size_t i = 0; i < layers.size(); ++i) {
        for (const std::string& entry : layers[i].folders) {
            if (places(entry, folder)) return {static_cast<int>(i), entry};
        }
    }
    return {};
}

}  // namespace

// Makes one pass over the lines and then checks the peers. On failure it sets why and drops the
// layers read so far; on success why is left untouched.
std::optional<std::vector<Layer>> parseLayers(const std::string& readme, std::string& why) {
    std::istringstream in(readme);
    std::string line;
    bool inSection = false;
    bool header = true;
    std::vector<Layer> layers;
    while (std::getline(in, line)) {
        if (line.starts_with("#")) {
            // The next heading of whatever level ends the section, so tables further down are not
            // read as layers.
            if (inSection) break;
            inSection = trim(line.substr(line.find_first_not_of('#'))) == "How the code is laid out";
            continue;
        }
        if (!inSection || !line.starts_with("|")) continue;
        if (header) {  // the column titles, then the separator row
            // Stays true up to and including the separator row. It is not set again, so later
            // lines of the section that start with a bar are read as rows.
            header = line.find("---") == std::string::npos;
            continue;
        }
        const std::vector<std::string> cells = splitCells(line);
        if (cells.size() < 2 || cells[0].empty()) {
            why = "a row of the layer table lacks its name or folders: " + line;
            return std::nullopt;
        }
        // Rows that repeat the layer's name add folders to it, so the table can give each folder
        // a row of its own.
        const bool continues = !layers.empty() && layers.back().name == cells[0];
        Layer layer;
        if (continues) {
            // Takes the layer out of the vector so that new and continued layers share the code
            // below, which puts it back at the end of the row.
            layer = std::move(layers.back());
            layers.pop_back();
        } else {
            layer.name = cells[0];
        }
        for (const std::string& folder : backticked(cells[1])) {
            if (!folder.ends_with("/") && !folder.ends_with("/**")) {
                why = "the layer table's folder `" + folder + "` ends with neither \"/\" nor \"/**\"";
                return std::nullopt;
            }
            layer.folders.push_back(folder);
        }
        if (layer.folders.empty()) {
            why = "the layer \"" + layer.name + "\" places no folder";
            return std::nullopt;
        }
        if (cells.size() > 2) {
            // Peers belong to the row, so each folder in it gets the same list. A row without a
            // third cell adds no entry, which includeProblem treats like an empty list.
            for (const std::string& folder : backticked(cells[1])) layer.peers[folder] = backticked(cells[2]);
        }
        layers.push_back(std::move(layer));
    }
    if (layers.empty()) {
        why = "README.md has no table of layers under the heading \"How the code is laid out\"";
        return std::nullopt;
    }
    // Has to wait until the whole table is read, because a row may name a peer that a later row
    // places.
    for (size_t i = 0; i < layers.size(); ++i) {
        for (const auto& [folder, peers] : layers[i].peers) {
            for (const std::string& peer : peers) {
                if (placing(layers, peer).layer == static_cast<int>(i)) continue;
                why = "the layer table lets `" + folder + "` include `" + peer + "`, which is no folder of its layer (" +
                        layers[i].name + ")";
                return std::nullopt;
            }
        }
    }
    return layers;
}

int layerOf(const std::vector<Layer>& layers, const std::string& folder) { return placing(layers, folder).layer; }

// Works on the names alone and opens neither file. The order of the tests matters: an include from
// a higher layer is refused before nesting is looked at, so a folder inside or around the file's
// own gets no exception across layers.
std::optional<std::string> includeProblem(const std::vector<Layer>& layers, const std::string& file, int line,
                                          const std::string& header) {
    const std::string from = folderOf(file);
    const std::string to = folderOf(header);
    const Place own = placing(layers, from);
    const Place theirs = placing(layers, to);
    if (own.layer < 0 || theirs.layer < 0) return std::nullopt;  // reported by the folder's own files
    const std::string where = file + ":" + std::to_string(line) + ": includes " + header + " (";
    if (theirs.layer > own.layer) {
        return where + describe(layers, theirs.layer) + "), a layer above its own (" + describe(layers, own.layer) +
               ")";
    }
    if (theirs.layer < own.layer || own.entry == theirs.entry || from.starts_with(to) || to.starts_with(from)) {
        return std::nullopt;
    }
    const Layer& layer = layers[static_cast<size_t>(own.layer)];
    const auto peers = layer.peers.find(own.entry);
    if (peers != layer.peers.end()) {
        for (const std::string& peer : peers->second) {
            if (places(peer, to)) return std::nullopt;
        }
    }
    return where + to + ", " + layer.name + "), a folder of its own layer that the row of `" + own.entry +
           "` does not list";
}

// Messages follow the sorted file list, then the line numbers. Test files are checked like the
// others.
std::vector<std::string> checkIncludes(const std::string& root, const std::vector<Layer>& layers) {
    const std::regex& include = quotedInclude();
    std::vector<std::string> problems;
    std::set<std::string> reported;
    for (const std::string& file : sourceFiles(root)) {
        const std::string folder = folderOf(file);
        const int own = layerOf(layers, folder);
        if (own < 0) {
            // The set keeps this to one message per folder however many files it holds. Files of
            // an unplaced folder are not opened, as there is no layer to compare their includes
            // with.
            if (reported.insert(folder).second) problems.push_back(unplaced(folder.empty() ? "./" : folder));
            continue;
        }
        std::ifstream in(fs::path(root) / file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string header = match[1].str();
            // Only the project's own headers, named from the source root, have a layer.
            if (!fs::is_regular_file(fs::path(root) / header)) continue;
            if (auto problem = includeProblem(layers, file, number, header)) problems.push_back(std::move(*problem));
        }
    }
    return problems;
}

namespace {

// The listed parts begin with a slash, so they match a folder below another one, as in
// "c/test_support/fake.h".
bool isProductFile(const std::string& file) {
    static const char* const kNotProduct[] = {"/test_support/", "/live/", "/fuzz/"};
    if (file.starts_with("testing/") || file.starts_with("bench/") || file.ends_with("_test.cpp")) return false;
    return std::none_of(std::begin(kNotProduct), std::end(kNotProduct),
                        [&](const char* part) { return file.find(part) != std::string::npos; });
}

// The file a header and its source count as: the header when there is one.
std::string roomOf(const std::string& file, const std::set<std::string>& files) {
    if (!file.ends_with(".cpp")) return file;
    const std::string header = file.substr(0, file.size() - 4) + ".h";
    return files.count(header) ? header : file;
}

// Tarjan's strongly connected components of the graph, those of more than one node.
class LoopFinder {
public:
    // Keeps a reference to the edges, so the map must outlive the finder.
    explicit LoopFinder(const std::map<std::string, std::set<std::string>>& edges) : edges_(edges) {}

    std::vector<std::vector<std::string>> loops() {
        for (const auto& [node, next] : edges_) {
            // index_ doubles as the mark of visited nodes, so a node already reached from an
            // earlier one is not walked again.
            if (!index_.count(node)) visit(node);
        }
        std::sort(loops_.begin(), loops_.end());
        return loops_;
    }

private:
    // Numbers nodes in the order they are reached; low_ is the smallest number found to be
    // reachable among nodes still on the stack. With record.h as 1 and rules.h as 2 including it
    // back, rules.h gets low 1, so both stay on the stack until record.h closes the component. The
    // recursion goes as deep as the longest chain it follows.
    void visit(const std::string& node) {
        index_[node] = low_[node] = counter_++;
        stack_.push_back(node);
        onStack_.insert(node);
        const auto found = edges_.find(node);
        if (found != edges_.end()) {
            for (const std::string& next : found->second) {
                if (!index_.count(next)) {
                    visit(next);
                    low_[node] = std::min(low_[node], low_[next]);
                } else if (onStack_.count(next)) {
                    low_[node] = std::min(low_[node], index_[next]);
                }
            }
        }
        // A lower number means the node belongs to a component whose first node is further down
        // the stack; it stays there for that node to collect.
        if (low_[node] != index_[node]) return;
        std::vector<std::string> component;
        std::string member;
        // The nodes from this one to the top of the stack form the component. It may hold several
        // loops that share files, and is reported as one list.
        do {
            member = stack_.back();
            stack_.pop_back();
            onStack_.erase(member);
            component.push_back(member);
        } while (member != node);
        // A single node is no loop between files.
        if (component.size() < 2) return;
        std::sort(component.begin(), component.end());
        loops_.push_back(std::move(component));
    }

    const std::map<std::string, std::set<std::string>>& edges_;
    std::map<std::string, int> index_, low_;
    std::vector<std::string> stack_;
    std::set<std::string> onStack_;
    std::vector<std::vector<std::string>> loops_;
    int counter_ = 0;
};

}  // namespace

std::vector<std::vector<std::string>> includeLoops(const std::string& root) {
    const std::regex& include = quotedInclude();
    std::set<std::string> files;
    for (const std::string& file : sourceFiles(root)) {
        if (isProductFile(file)) files.insert(file);
    }
    std::map<std::string, std::set<std::string>> edges;
    for (const std::string& file : files) {
        const std::string from = roomOf(file, files);
        // Creates the node even if it includes nothing. A header and its source reach the same
        // set, which is how their includes are merged.
        std::set<std::string>& next = edges[from];
        std::ifstream in(fs::path(root) / file);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            // An include counts if it names a product file from the root; system headers and test
            // support drop out here.
            if (!std::regex_search(line, match, include) || !files.count(match[1].str())) continue;
            const std::string to = roomOf(match[1].str(), files);
            // A source including its own header would otherwise be an edge from a node to itself.
            if (to != from) next.insert(to);
        }
    }
    return LoopFinder(edges).loops();
}

// Reads all targets before checking them, because a target may link one that is listed later.
// Messages come in order of target name, not of the lines.
std::vector<std::string> checkLinks(const std::string& targets, const std::vector<Layer>& layers) {
    struct Target {
        std::string folder;
        std::vector<std::string> deps;
    };
    std::map<std::string, Target> all;
    std::istringstream in(targets);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, folder, deps;
        // A line without both a name and a folder is skipped. The dependencies may be missing,
        // which leaves a target that links nothing.
        if (!std::getline(fields, name, '\t') || !std::getline(fields, folder, '\t')) continue;
        std::getline(fields, deps);
        Target& target = all[name];
        target.folder = folder;
        std::istringstream list(deps);
        for (std::string dep; std::getline(list, dep, ';');) {
            if (!dep.empty()) target.deps.push_back(dep);
        }
    }
    std::vector<std::string> problems;
    for (const auto& [name, target] : all) {
        const int own = layerOf(layers, target.folder);
        if (own < 0) {
            problems.push_back(unplaced(target.folder) + " (target " + name + ")");
            continue;
        }
        for (const std::string& dep : target.deps) {
            const auto found = all.find(dep);
            if (found == all.end()) continue;  // a library of the system
            const int theirs = layerOf(layers, found->second.folder);
            // Links within a layer pass, as peers limit includes and not links. An unplaced
            // dependency has -1 and passes too; it gets its message when its own turn comes.
            if (theirs <= own) continue;
            problems.push_back("target " + name + " (" + target.folder + ", " + describe(layers, own) + ") links " + dep +
                               " (" + found->second.folder + ", " + describe(layers, theirs) +
                               "), a layer above its own");
        }
    }
    return problems;
}

}  // namespace qn::test
