#include "emulators/launch_template.h"

#include <array>

#include "emulators/retroarch_cores.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/emulator.h"
#include "library/model/game.h"
#include "platform/machine.h"

namespace qn {
namespace {

const std::string kRom = "{rom}";

bool isControlOrSpace(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool hasBlankLike(const std::string& text) {
    for (char c : text) {
        if (isControlOrSpace(c)) return true;
    }
    return false;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Everything but the game path: the user name, environment references and the other
// spellings of the game placeholder, which all become "{rom}".
std::string expandPlaceholders(std::string text) {
    text = replaceAll(std::move(text), "{user_name}", userName());
    if (text.find('%') != std::string::npos) text = expandEnvironmentReferences(text);
    text = replaceAll(std::move(text), "{ImagePath}", kRom);
    return replaceAll(std::move(text), "{ROM}", kRom);
}

// The placeholders a game fills in: its path, its file name, its file name without the extension
// (for programs that look a game up by name, such as an arcade set or an installed title).
struct GameValue {
    const std::string& placeholder;
    std::string value;
};

const std::string kImageName = "{ImageName}";
const std::string kImageNameNoExt = "{ImageNameNoExt}";

std::array<GameValue, 3> gameValues(const std::string& gamePath) {
    return {GameValue{kRom, gamePath}, GameValue{kImageName, fileName(gamePath)},
            GameValue{kImageNameNoExt, fileStem(gamePath)}};
}

bool takesGame(const std::string& text) {
    return text.find(kRom) != std::string::npos || text.find(kImageName) != std::string::npos ||
           text.find(kImageNameNoExt) != std::string::npos;
}

// Puts the game's values in, in one pass, so a value that happens to hold a placeholder is never
// replaced again. For display a value with a blank-like byte is quoted, once: a placeholder the
// template already quotes keeps its quotes.
std::string putGameIn(const std::string& text, const std::string& gamePath, bool forDisplay) {
    const std::array<GameValue, 3> values = gameValues(gamePath);
    std::string result;
    size_t pos = 0;
    while (pos < text.size()) {
        bool put = false;
        for (const GameValue& game : values) {
            const std::string& p = game.placeholder;
            if (forDisplay && text[pos] == '"' && text.compare(pos + 1, p.size(), p) == 0 &&
                pos + 1 + p.size() < text.size() && text[pos + 1 + p.size()] == '"') {
                result += quoted(game.value);
                pos += p.size() + 2;
                put = true;
                break;
            }
            if (text.compare(pos, p.size(), p) == 0) {
                const bool quote = forDisplay && !game.value.empty() && hasBlankLike(game.value);
                result += quote ? quoted(game.value) : game.value;
                pos += p.size();
                put = true;
                break;
            }
        }
        if (!put) result += text[pos++];
    }
    return result;
}

// A byte that may be part of a folder name written in a template.
bool continuesPath(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '/' || c == '.' || c == '_' || c == '-' || c == '~';
}

}  // namespace

std::string expandLaunchTemplate(const std::string& launchTemplate, const std::string& gamePath) {
    const std::string text = expandPlaceholders(trim(launchTemplate));
    if (text.empty()) return quoted(gamePath);
    if (!takesGame(text)) return text;
    return putGameIn(text, gamePath, true);
}

std::vector<std::string> launchArguments(const std::string& launchTemplate, const std::string& gamePath) {
    const std::string trimmed = trim(launchTemplate);
    if (expandPlaceholders(trimmed).empty()) return {gamePath};
    std::vector<std::string> arguments = parseArguments(trimmed);
    bool anyTakesGame = false;
    for (std::string& argument : arguments) {
        argument = expandPlaceholders(std::move(argument));
        anyTakesGame = anyTakesGame || takesGame(argument);
    }
    if (!anyTakesGame) return arguments;
    for (std::string& argument : arguments) argument = putGameIn(argument, gamePath, false);
    return arguments;
}

std::string launchCommandLine(const Game& game, const Emulator* emulator) {
    if (emulator == nullptr) return {};
    return quoted(emulator->executablePath) + " " +
           expandLaunchTemplate(retroarch::linuxCoreTemplate(emulator->launchArgumentTemplate, emulator->executablePath),
                                normalizePath(game.romPath));
}

std::vector<std::string> parseArguments(const std::string& text) {
    std::vector<std::string> arguments;
    if (trim(text).empty()) return arguments;
    std::string current;
    bool inArgument = false;
    bool inQuotes = false;
    size_t backslashes = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if ((c == ' ' || c == '\t') && !inQuotes) {
            current.append(backslashes, '\\');
            backslashes = 0;
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            ++pos;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            ++backslashes;
            ++pos;
            continue;
        }
        if (c == '"') {
            // 2n backslashes and a quote: n backslashes and the quote opens or closes a group;
            // 2n+1 backslashes and a quote: n backslashes and a literal quote.
            current.append(backslashes / 2, '\\');
            int quotes = inQuotes ? 1 : 0;
            if (backslashes % 2 == 0) {
                ++quotes;
            } else {
                current += '"';
            }
            backslashes = 0;
            ++pos;
            // A run of quotes: every third one is a literal quote.
            while (pos < text.size() && text[pos] == '"') {
                if (++quotes == 3) {
                    current += '"';
                    quotes = 0;
                }
                ++pos;
            }
            inQuotes = quotes == 1;
            continue;
        }
        current.append(backslashes, '\\');
        backslashes = 0;
        current += c;
        ++pos;
    }
    current.append(backslashes, '\\');
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

std::string portableLaunchTemplate(const std::string& launchTemplate) {
    std::string home = trim(platform::environmentVariable("HOME"));
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.empty() || home == "/") return launchTemplate;
    // Only the home folder itself counts: "/home/sam" inside "/home/samuel" or
    // "/backup/home/sam" is another folder, and rewriting it would break the template.
    std::string result;
    size_t pos = 0;
    size_t match;
    bool changed = false;
    while ((match = launchTemplate.find(home, pos)) != std::string::npos) {
        const size_t end = match + home.size();
        const bool startsFolder = match == 0 || !continuesPath(launchTemplate[match - 1]);
        const bool endsFolder = end == launchTemplate.size() || launchTemplate[end] == '/' ||
                                !continuesPath(launchTemplate[end]);
        if (startsFolder && endsFolder) {
            result.append(launchTemplate, pos, match - pos);
            result += "%HOME%";
            pos = end;
            changed = true;
        } else {
            result.append(launchTemplate, pos, match + 1 - pos);
            pos = match + 1;
        }
    }
    if (!changed) return launchTemplate;
    result.append(launchTemplate, pos, std::string::npos);
    return result;
}

std::string fixLegacyLaunchTemplate(const std::string& launchTemplate) {
    std::string text = trim(launchTemplate);
    if (containsIgnoreCase(text, "-- before {imagepath}")) text = "-fastboot -- \"{ImagePath}\"";
    return portableLaunchTemplate(text);
}

}  // namespace qn
