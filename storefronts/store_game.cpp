#include "storefronts/store_game.h"

#include <vector>

#include "emulators/launcher.h"
#include "foundation/text.h"

namespace qn::storefronts {

std::string launchUri(Storefront store, const std::string& id) {
    // The launcher builds the same URI when the game is played; one rule for both.
    return storefrontLaunchUri(store, id);
}

std::string platformList(bool windows, bool mac, bool onLinux) {
    std::vector<std::string> names;
    if (windows) names.push_back("windows");
    if (mac) names.push_back("mac");
    if (onLinux) names.push_back("linux");
    return join(names, ",");
}

}  // namespace qn::storefronts
