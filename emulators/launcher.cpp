/*
 * Turns a request to start a game into one of three acts: asking the desktop to open a target,
 * spawning a detached program, or spawning a program whose output is captured and watched for a
 * short window. Storefront starts build a client URI from the id and then choose between that URI
 * and the installed program. Failures come back as text for the user, an empty string meaning
 * success, while the log gets the details. Only startEmulator answers through a callback, because
 * its outcome may be known only after the window.
 */
#include "emulators/launcher.h"

#include <memory>
#include <utility>

#include "foundation/encoding.h"
#include "foundation/ids.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/game.h"
#include "platform/desktop.h"
#include "platform/process.h"

namespace qn {
namespace {

// "scheme:" in front, as in "steam://rungameid/1" or "mailto:x"; a path starts with "/" or a name.
bool isUri(const std::string& target) {
    const size_t colon = target.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // Digits, "+", "-" and "." count only after the first character, so
        // "com.epicgames.launcher:" passes and "7z:x" does not. A slash before the colon fails as
        // well, which keeps "/games/a:b" a path.
        if (!(letter || (i > 0 && other))) return false;
    }
    return true;
}

constexpr size_t kShownOutputLines = 10;
constexpr size_t kShownLineLength = 240;

// Program output as a message can show it: terminal colour and cursor sequences and other
// control bytes removed, carriage returns dropped, broken UTF-8 replaced.
std::string readableOutput(const std::string& output) {
    std::string text;
    text.reserve(output.size());
    for (size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        if (c == '\x1b') {
            // ESC [ parameters final-byte, or ESC and one more byte.
            if (i + 1 < output.size() && output[i + 1] == '[') {
                // Skips ESC and "[", then halts on the final byte, which the outer loop's ++i
                // steps over: in "\x1b[31m" the inner loop passes 3 and 1 and stops at m. A
                // sequence cut off by the end of the output ends both loops.
                i += 2;
                while (i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7e)) ++i;
            } else {
                ++i;
            }
            continue;
        }
        // Without the cast, the bytes of multi-byte UTF-8 characters would be negative where char
        // is signed, and would be dropped as control bytes.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') continue;
        text += c;
    }
    return wideToUtf8(utf8ToWide(text));
}

}  // namespace

bool isDesktopEntry(const std::string& path) { return fileExtension(path) == "desktop"; }

std::string emulatorOutputLogPath() { return joinPath(dataFolder(), "emulator-output.log"); }

std::string quitAtOnceMessage(const std::string& name, bool bySignal, int code, const std::string& output) {
    std::string message =
        name + " quit at once (" + (bySignal ? "signal " : "exit ") + std::to_string(code) + ")";
    std::vector<std::string> lines;
    // Blank lines are left out before counting, so they neither use up the shown lines nor make
    // empty output look like a message.
    for (const std::string& line : split(readableOutput(output), '\n', true)) {
        if (!trim(line).empty()) lines.push_back(line);
    }
    if (lines.empty()) return message + "\n\nIt wrote nothing. Its command line is in " + emulatorOutputLogPath() + ".";
    // Keeps the end of the output: 14 lines give first = 4, so the fifth to the fourteenth are
    // shown.
    const size_t first = lines.size() > kShownOutputLines ? lines.size() - kShownOutputLines : 0;
    message += "\n";
    for (size_t i = first; i < lines.size(); ++i) {
        std::string line = lines[i];
        // Cut on a character boundary: never inside a UTF-8 sequence.
        if (line.size() > kShownLineLength) {
            // line[cut] is the first byte left out. While it is a continuation byte (10xxxxxx),
            // the cut moves back to the character's lead byte: after 239 one-byte characters, a
            // two-byte one fills 239 and 240, so the cut falls from 240 to 239.
            size_t cut = kShownLineLength;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            line = line.substr(0, cut) + "...";
        }
        message += "\n" + line;
    }
    return message + "\n\nAll it wrote is in " + emulatorOutputLogPath() + ".";
}

// Works because both endings of quitAtOnceMessage contain this path; a new wording there must keep
// it.
bool namesEmulatorOutputLog(const std::string& message) {
    return message.find(emulatorOutputLogPath()) != std::string::npos;
}

void startEmulator(const std::string& name, const std::string& executable, const std::vector<std::string>& arguments,
                   StartSettled settled, std::chrono::milliseconds window) {
    // The desktop starts the application of an entry, so there is no captured program to watch.
    // The window goes unused and the callback runs before this returns.
    if (isDesktopEntry(executable)) {
        settled(startProcess(executable, arguments));
        return;
    }
    const std::string logPath = emulatorOutputLogPath();
    // Each start opens with a line that says whose output follows.
    appendToRotatingFile(logPath,
                         "\n=== " + formatIsoTime(nowSeconds()) + " " +
                             logSafeText(name + ": " + executable + " " + join(arguments, " ")) + "\n",
                         kLogFileLimit);
    platform::CapturedProgram program;
    const int error =
        platform::spawnCaptured(executable, arguments, parentPath(executable), logPath, kLogFileLimit, program);
    if (error != 0) {
        log("CreateProcess failed (" + std::to_string(error) + "): " + executable + " " + join(arguments, " "));
        settled("Linux could not start " + fileName(executable) + " (error " + std::to_string(error) + ").");
        return;
    }
    const std::string shownName = trim(name).empty() ? fileName(executable) : trim(name);
    // The lambda is not mutable, so its captures are const; through the shared pointer it can
    // still move the program out.
    auto watched = std::make_shared<platform::CapturedProgram>(std::move(program));
    runAsync([watched, shownName, settled = std::move(settled), window] {
        const std::optional<platform::ProgramEnd> end = platform::watchStart(std::move(*watched), window);
        // Exit status 0 inside the window still counts as started, and so does no reported end. A
        // signal is a failure whatever its number.
        if (end && (end->bySignal || end->code != 0)) {
            log(shownName + " quit at once (" + (end->bySignal ? "signal " : "exit ") + std::to_string(end->code) + ")");
            settled(quitAtOnceMessage(shownName, end->bySignal, end->code, end->outputTail));
            return;
        }
        settled({});
    });
}

bool shellExecuteOpen(const std::string& target, const std::vector<std::string>& files) {
    bool accepted = false;
    // An entry that is not an existing file falls through to the later cases, where any files
    // given make it refused.
    if (isDesktopEntry(target) && fileExists(target)) {
        accepted = platform::launchDesktopEntry(target, files);
    } else if (!files.empty()) {
        accepted = false;  // a URI or document handler cannot be given arguments
    } else if (isUri(target)) {
        accepted = platform::openUri(target);
    } else {
        const std::string uri = platform::fileUri(target);
        // An empty URI means the path could not be turned into one; it counts as refused without
        // asking the desktop.
        accepted = !uri.empty() && platform::openUri(uri);
    }
    if (!accepted) log("ShellExecute failed for " + target);
    return accepted;
}

std::string startProcess(const std::string& executable, const std::vector<std::string>& arguments) {
    if (isDesktopEntry(executable)) {
        if (shellExecuteOpen(executable, arguments)) return {};
        return "Linux could not open " + fileName(executable) + ".";
    }
    const int error = platform::spawnDetached(executable, arguments, parentPath(executable));
    if (error == 0) return {};
    log("CreateProcess failed (" + std::to_string(error) + "): " + executable + " " + join(arguments, " "));
    return "Linux could not start " + fileName(executable) + " (error " + std::to_string(error) + ").";
}

std::string storefrontLaunchUri(Storefront storefront, const std::string& storefrontGameId) {
    switch (storefront) {
        case Storefront::Steam:
            // An app id is a number; anything else could smuggle a different request into the URI.
            if (!isAllDigits(storefrontGameId)) return {};
            // Digits need no encoding. An empty id has no check of its own here and is left to
            // isAllDigits to refuse.
            return "steam://rungameid/" + storefrontGameId;
        case Storefront::Epic:
            if (storefrontGameId.empty()) return {};
            // Encoding keeps the id from adding query parameters of its own: "a&b?c" becomes
            // "a%26b%3Fc".
            return "com.epicgames.launcher://apps/" + urlEncode(storefrontGameId) + "?action=launch&silent=true";
        case Storefront::GOG:
            if (storefrontGameId.empty()) return {};
            return "goggalaxy://openGameView/" + urlEncode(storefrontGameId);
    }
    // Reached by a value that matches no case, such as one cast from a number.
    return {};
}

std::string launchStorefrontGame(const Game& game, Storefront storefront, const std::string& storefrontGameId) {
    log(std::string("Storefront launch store=") + storefrontKey(storefront) + " id=" + storefrontGameId);
    const std::string localPath = normalizePath(game.romPath);
    // An unset flag means not known, and then the file alone decides. Only an explicit false
    // overrules a file that exists.
    const bool knownUninstalled = game.storefrontInstalled.has_value() && !*game.storefrontInstalled;
    const bool installed = !knownUninstalled && fileExists(localPath);
    const std::string uri = storefrontLaunchUri(storefront, storefrontGameId);
    switch (storefront) {
        case Storefront::Steam:
            if (uri.empty()) return "This game's Steam app id is not valid.";
            // There is no fallback to the installed program here, so a refused URI ends the
            // attempt.
            return shellExecuteOpen(uri) ? std::string() : "Steam is not installed.";
        case Storefront::Epic:
            if (!uri.empty() && shellExecuteOpen(uri)) return {};
            if (installed) return startProcess(localPath, {});
            return "The Epic Games Launcher is not installed.";
        case Storefront::GOG:
            // The reverse of the Epic order: the program comes first, and if it fails to start,
            // its error is returned without trying the client.
            if (installed) return startProcess(localPath, {});
            return !uri.empty() && shellExecuteOpen(uri) ? std::string() : "GOG Galaxy is not installed.";
    }
    return "Unknown storefront.";
}

}  // namespace qn
