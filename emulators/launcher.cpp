#include "emulators/launcher.h"

#include "foundation/encoding.h"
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
        if (!(letter || (i > 0 && other))) return false;
    }
    return true;
}

bool isDesktopEntry(const std::string& path) { return fileExtension(path) == "desktop"; }

}  // namespace

bool shellExecuteOpen(const std::string& target, const std::vector<std::string>& files) {
    bool accepted = false;
    if (isDesktopEntry(target) && fileExists(target)) {
        accepted = platform::launchDesktopEntry(target, files);
    } else if (!files.empty()) {
        accepted = false;  // a URI or document handler cannot be given arguments
    } else if (isUri(target)) {
        accepted = platform::openUri(target);
    } else {
        const std::string uri = platform::fileUri(target);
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
            return "steam://rungameid/" + storefrontGameId;
        case Storefront::Epic:
            if (storefrontGameId.empty()) return {};
            return "com.epicgames.launcher://apps/" + urlEncode(storefrontGameId) + "?action=launch&silent=true";
        case Storefront::GOG:
            if (storefrontGameId.empty()) return {};
            return "goggalaxy://openGameView/" + urlEncode(storefrontGameId);
    }
    return {};
}

std::string launchStorefrontGame(const Game& game, Storefront storefront, const std::string& storefrontGameId) {
    log(std::string("Storefront launch store=") + storefrontKey(storefront) + " id=" + storefrontGameId);
    const std::string localPath = normalizePath(game.romPath);
    const bool knownUninstalled = game.storefrontInstalled.has_value() && !*game.storefrontInstalled;
    const bool installed = !knownUninstalled && fileExists(localPath);
    const std::string uri = storefrontLaunchUri(storefront, storefrontGameId);
    switch (storefront) {
        case Storefront::Steam:
            if (uri.empty()) return "This game's Steam app id is not valid.";
            return shellExecuteOpen(uri) ? std::string() : "Steam is not installed.";
        case Storefront::Epic:
            if (!uri.empty() && shellExecuteOpen(uri)) return {};
            if (installed) return startProcess(localPath, {});
            return "The Epic Games Launcher is not installed.";
        case Storefront::GOG:
            if (installed) return startProcess(localPath, {});
            return !uri.empty() && shellExecuteOpen(uri) ? std::string() : "GOG Galaxy is not installed.";
    }
    return "Unknown storefront.";
}

}  // namespace qn
