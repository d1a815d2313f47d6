/*
 * Works out the folders the install scans search. current() reads the environment and the
 * settings, while underHome() derives everything from the home it is given and reads neither.
 * Prefixes found by winePrefixes go through addPrefix, which keeps them absolute and free of
 * repeats.
 */
#include "storefronts/install_roots.h"

#include <nlohmann/json.hpp>
#include <set>

#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "platform/machine.h"

namespace qn::storefronts {
namespace {

// A relative XDG folder is invalid and ignored, as the XDG rules say.
std::string xdgFolder(const char* variable, const std::string& fallback) {
    const std::string value = platform::environmentVariable(variable);
    // An empty value fails the same test as a relative one, so both give the fallback.
    return startsWith(value, "/") ? normalizePath(value) : fallback;
}

void addPrefix(std::vector<std::string>& prefixes, std::set<std::string>& seen, const std::string& path) {
    const std::string folder = normalizePath(trim(path));
    // A relative folder would depend on where the program happens to run.
    if (!startsWith(folder, "/")) return;
    // The set compares by pathKey while the vector keeps the order and the spelling of the first
    // occurrence.
    if (seen.insert(pathKey(folder)).second) prefixes.push_back(folder);
}

}  // namespace

InstallRoots InstallRoots::current() {
    InstallRoots roots;
    roots.home = normalizePath(platform::homeDirectory());
    roots.dataHome = xdgFolder("XDG_DATA_HOME", joinPath(roots.home, ".local/share"));
    roots.configHome = xdgFolder("XDG_CONFIG_HOME", joinPath(roots.home, ".config"));
    // The qualifier is needed: inside this member function the plain name would find the field
    // winePrefixes, which hides the free function.
    roots.winePrefixes = storefronts::winePrefixes(roots.home);
    return roots;
}

InstallRoots InstallRoots::underHome(const std::string& home) {
    InstallRoots roots;
    roots.home = home;
    roots.dataHome = joinPath(home, ".local/share");
    roots.configHome = joinPath(home, ".config");
    roots.winePrefixes = {joinPath(home, ".wine")};
    return roots;
}

std::vector<std::string> winePrefixes(const std::string& home) {
    std::vector<std::string> prefixes;
    std::set<std::string> seen;
    const nlohmann::json setting = Settings::instance().get("Storefronts.WinePrefixes");
    if (setting.is_array()) {
        for (const nlohmann::json& element : setting) {
            if (element.is_string()) addPrefix(prefixes, seen, element.get<std::string>());
        }
        // An array settles the matter even when it yields nothing: an empty one means no prefixes
        // at all, and neither WINEPREFIX nor ~/.wine is added.
        return prefixes;
    }
    const std::string fromEnvironment = platform::environmentVariable("WINEPREFIX");
    if (!fromEnvironment.empty()) addPrefix(prefixes, seen, fromEnvironment);
    // When WINEPREFIX already names this folder, addPrefix drops the repeat.
    addPrefix(prefixes, seen, joinPath(home, ".wine"));
    return prefixes;
}

}  // namespace qn::storefronts
