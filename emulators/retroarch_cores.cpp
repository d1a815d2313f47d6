/*
 * Turns the Windows core names in RetroArch launch arguments into their Linux file names and tells
 * the user how to get a core that is not installed. linuxCoreTemplate rewrites the -L values of a
 * template, while missingCoreAdvice takes the core out of the arguments, looks for it in
 * coreFolders and then turns to the table of Debian packages. Both rely on linuxCoreName, so they
 * agree on what counts as a Windows core. The folder list is the one thing kept between calls, in
 * a guarded static inside coreFolders; the core files are looked up on disk each time.
 */
#include "emulators/retroarch_cores.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "emulators/catalog_match.h"
#include "foundation/guarded.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "platform/machine.h"

namespace qn::retroarch {
namespace {

// Debian installs cores in the multiarch library folder of the machine's architecture.
#if defined(__x86_64__)
constexpr const char* kDebianCoreFolder = "/usr/lib/x86_64-linux-gnu/libretro";
#elif defined(__aarch64__)
constexpr const char* kDebianCoreFolder = "/usr/lib/aarch64-linux-gnu/libretro";
#elif defined(__i386__)
constexpr const char* kDebianCoreFolder = "/usr/lib/i386-linux-gnu/libretro";
#else
constexpr const char* kDebianCoreFolder = "";
#endif

// The cores Debian packages, by file name.
constexpr std::pair<const char*, const char*> kDebianPackages[] = {
    {"bsnes_mercury_accuracy_libretro.so", "libretro-bsnes-mercury-accuracy"},
    {"bsnes_mercury_balanced_libretro.so", "libretro-bsnes-mercury-balanced"},
    {"bsnes_mercury_performance_libretro.so", "libretro-bsnes-mercury-performance"},
    {"desmume_libretro.so", "libretro-desmume"},
    {"gambatte_libretro.so", "libretro-gambatte"},
    {"mednafen_pce_fast_libretro.so", "libretro-beetle-pce-fast"},
    {"mednafen_psx_libretro.so", "libretro-beetle-psx"},
    {"mednafen_vb_libretro.so", "libretro-beetle-vb"},
    {"mednafen_wswan_libretro.so", "libretro-beetle-wswan"},
    {"mgba_libretro.so", "libretro-mgba"},
    {"nestopia_libretro.so", "libretro-nestopia"},
};

const std::string kWindowsCoreEnd = "_libretro.dll";

// The Linux file name of a Windows core value "[cores/]<name>_libretro.dll"; empty for any
// other value (a full path, another folder, another kind of file).
std::string linuxCoreName(const std::string& value) {
    // The prefix is tested on the lower-cased copy but cut from the original, so the core keeps
    // its case: "CORES/Mesen-S_libretro.DLL" gives "Mesen-S_libretro.so". Both prefixes are 6
    // characters long.
    std::string name = value;
    const std::string lowered = toLower(value);
    if (startsWith(lowered, "cores/") || startsWith(lowered, "cores\\")) name.erase(0, 6);
    // A value that is nothing but the ending has no core name in front, hence <= and not <.
    if (name.size() <= kWindowsCoreEnd.size() || !endsWith(toLower(name), kWindowsCoreEnd)) return {};
    if (name.find_first_of("/\\\"") != std::string::npos) return {};
    return name.substr(0, name.size() - kWindowsCoreEnd.size()) + "_libretro.so";
}

std::string configFolder() {
    const std::string configured = platform::environmentVariable("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts. A relative or unset one falls back to .config in
    // the home folder, and without a home folder the result is empty.
    if (startsWith(configured, "/")) return joinPath(configured, "retroarch");
    const std::string home = platform::homeDirectory();
    return home.empty() ? std::string() : joinPath(home, ".config/retroarch");
}

// The value of "libretro_directory = "..."" in a RetroArch configuration file, "~" expanded;
// empty when the file or the key is missing or the value is RetroArch's own default.
std::string configuredCoreFolder(const std::string& configFile) {
    std::string text;
    if (configFile.empty() || !readFile(configFile, text)) return {};
    for (const std::string& raw : split(text, '\n', false)) {
        const std::string line = trim(raw);
        const size_t equals = line.find('=');
        // The whole key must match, so a line commented out with # is passed over. The first
        // matching line decides; later ones are not looked at.
        if (equals == std::string::npos || trim(line.substr(0, equals)) != "libretro_directory") continue;
        std::string value = trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // ":" stands for the folder of RetroArch's own program, which is not known here.
        if (value.empty() || value == "default" || value[0] == ':') return {};
        // substr(1) keeps the slash: with the home folder /home/me, "~/my cores" becomes
        // "/home/me/my cores".
        if (value == "~" || startsWith(value, "~/")) value = platform::homeDirectory() + value.substr(1);
        return value;
    }
    return {};
}

std::vector<std::string> readCoreFolders() {
    std::vector<std::string> folders;
    const auto add = [&](const std::string& folder) {
        // Folders are compared in normalized form and the first one keeps its place, so a
        // configured folder equal to the user's own adds no second entry.
        const std::string normal = normalizePath(folder);
        if (!normal.empty() && std::find(folders.begin(), folders.end(), normal) == folders.end())
            folders.push_back(normal);
    };
    add(kDebianCoreFolder);
    const std::string config = configFolder();
    if (!config.empty()) add(joinPath(config, "cores"));
    std::string configured = configuredCoreFolder(config.empty() ? std::string() : joinPath(config, "retroarch.cfg"));
    // Without a configuration of its own, RetroArch starts from the system's.
    if (configured.empty()) configured = configuredCoreFolder("/etc/retroarch.cfg");
    add(configured);
    return folders;
}

}  // namespace

std::string linuxCoreTemplate(const std::string& launchTemplate, const std::string& program) {
    if (fileExtension(program) == "exe") return launchTemplate;
    std::string result;
    size_t pos = 0;
    const size_t n = launchTemplate.size();
    // Written as i + 2 < n because n - 2 would wrap around for a template shorter than two
    // characters.
    for (size_t i = 0; i + 2 < n; ++i) {
        if (launchTemplate[i] != '-' || launchTemplate[i + 1] != 'L' || !isAsciiSpace(launchTemplate[i + 2])) continue;
        // The option must start an argument: in "--core-L cores/a_libretro.dll" the "e" before
        // "-L" rules it out.
        if (i > 0 && !isAsciiSpace(launchTemplate[i - 1])) continue;
        size_t start = i + 2;
        while (start < n && isAsciiSpace(launchTemplate[start])) ++start;
        const bool quotedValue = start < n && launchTemplate[start] == '"';
        if (quotedValue) ++start;
        size_t end = start;
        while (end < n && (quotedValue ? launchTemplate[end] != '"' : !isAsciiSpace(launchTemplate[end]))) ++end;
        const std::string core = linuxCoreName(launchTemplate.substr(start, end - start));
        // pos stays where it is, so the untouched value is copied later, together with the text
        // around it.
        if (core.empty()) continue;
        // For -L "cores/mgba_libretro.dll" start is 4 and end is 27: the first 4 characters are
        // copied, mgba_libretro.so follows, and pos 27 leaves the closing quote for the next
        // append.
        result.append(launchTemplate, pos, start - pos);
        result += core;
        pos = end;
        i = end;
    }
    // Any replacement moves pos past its "-L", so 0 means that none was made.
    if (pos == 0) return launchTemplate;
    result.append(launchTemplate, pos, std::string::npos);
    return result;
}

std::vector<std::string> coreFolders() {
    // Drawn rows ask for every row in view, every frame: the configuration is read again only
    // when it is 2 seconds old or the configuration folder changed.
    struct LastRead {
        std::vector<std::string> folders;
        std::string config;
        std::chrono::steady_clock::time_point at;
    };
    static Guarded<LastRead> lastRead;
    const auto read = lastRead.lock();
    const auto now = std::chrono::steady_clock::now();
    // The "@" keeps this key from being empty, so it differs from that of a fresh LastRead even
    // when there is no configuration folder, and the first call always reads.
    const std::string config = "@" + configFolder();
    if (read->config != config || now - read->at > std::chrono::seconds(2)) {
        read->folders = readCoreFolders();
        read->config = config;
        read->at = now;
    }
    return read->folders;
}

std::string debianCorePackage(const std::string& coreFile) {
    // The comparison is exact, case included, and expects a bare Linux file name without a folder.
    for (const auto& [file, package] : kDebianPackages) {
        if (coreFile == file) return package;
    }
    return {};
}

std::string missingCoreAdvice(const std::string& arguments) {
    const std::optional<std::string> core = catalog::findRetroArchCorePath(arguments);
    if (!core) return {};
    // Both separators are looked for, since a Windows value may use backslashes.
    const size_t separator = core->find_last_of("/\\");
    std::string file = separator == std::string::npos ? *core : core->substr(separator + 1);
    const std::string linuxName = linuxCoreName(file);
    if (!linuxName.empty()) {
        file = linuxName;
    } else if (startsWith(*core, "/")) {
        // A core given by its full path is loaded from there and nowhere else.
        if (fileExists(*core)) return {};
    }
    const std::vector<std::string> folders = coreFolders();
    for (const std::string& folder : folders) {
        if (fileExists(joinPath(folder, file))) return {};
    }
    const std::string package = debianCorePackage(file);
    if (!package.empty()) return "The core " + file + " is not installed. Install the Debian package " + package + ".";
    const std::string config = configFolder();
    const std::string userFolder = config.empty() ? std::string("~/.config/retroarch/cores") : joinPath(config, "cores");
    return "The core " + file + " is not installed, and Debian has no package for it. Put it in " + userFolder +
           " or in the core folder set in RetroArch.";
}

}  // namespace qn::retroarch
