/*
 * Runs library, launch, sign-in and matching functions on known inputs and passes each result to
 * check() or checkEqual(), which write it to the shared report. Nothing is returned, and a failed
 * check does not end its group, so a value that may be absent is tested before it is used. The
 * groups do not depend on each other's results. testCredentials is the one that stores something
 * outside the program, and it removes it again.
 */
#include "selftest/check_groups.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulators/blocked_games.h"
#include "emulators/catalog.h"
#include "emulators/catalog_match.h"
#include "emulators/launch_template.h"
#include "extras/achievements_summary.h"
#include "foundation/credentials.h"
#include "foundation/encoding.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/scan/game_recognition.h"
#include "library/scan/param_sfo.h"
#include "library/scan/sidecar_files.h"
#include "library/scan/titles.h"
#include "romm/file_matching.h"
#include "selftest/report.h"

namespace qn::selftest {
namespace {

// The comparison functions answer with a sign, and below zero means that the first name sorts
// before the second. Equal names give 0 and fail here too.
void checkNegative(int32_t order, const std::string& name) { check(order < 0, name, ""); }

// Only adds the quotes and escapes nothing, which is enough for the test paths, as they contain no
// quotes themselves.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

void testSortingAndPaths() {
    using titles::sequelCompare;
    using titles::sortTitle;
    // Compared character by character, "10" would come before "2", because '1' is less than '2'.
    checkNegative(naturalCompare("Game 2", "Game 10"), "naturalCompare orders numbers by value");
    checkNegative(sequelCompare("Clock Tower", "Clock Tower 2"), "unnumbered game before sequel 2");
    checkNegative(sequelCompare("Clock Tower.", "Clock Tower 2"), "trailing punctuation stays with the first game");
    // Here the character after the shared words is a colon, against a space in the sequel's name.
    // The subtitle must be read as part of an unnumbered first game, which goes before number 2.
    checkNegative(sequelCompare("Clock Tower: The First Fear", "Clock Tower 2"), "subtitle stays with the first game");
    checkNegative(sequelCompare("Clock Tower 2", "Clock Tower 3"), "sequel 2 before 3");
    checkNegative(sequelCompare("Clock Tower 3", "Clock Tower 10"), "sequel 3 before 10");
    checkNegative(sequelCompare(sortTitle("Clock Tower II"), sortTitle("Clock Tower 3")), "roman II before 3");
    // With the next check this fixes the order 0, unnumbered, 02. Putting the unnumbered game
    // first in every case would break this line, and reading 02 as a kind of 0 would break the
    // next.
    checkNegative(sequelCompare("Resident Evil 0", "Resident Evil"), "a lone 0 comes before the unnumbered game");
    checkNegative(sequelCompare("Resident Evil", "Resident Evil 02"), "02 sorts as 2, after the unnumbered game");
    checkNegative(sequelCompare("Resident Evil 0", "Resident Evil 1"), "a lone 0 comes before sequel 1");
    checkNegative(sequelCompare("Game 2", "Game 10"), "sequelCompare orders numbers by value");

    checkEqual(fileExtension("/home/user/Games/Zelda.SFC"), "sfc", "fileExtension lowercases");
    // Only the extension goes; the region tag stays part of the stem.
    checkEqual(fileStem("/home/user/Games/Zelda (USA).sfc"), "Zelda (USA)", "fileStem");
    checkEqual(parentPath("/home/user/Games/Zelda.sfc"), "/home/user/Games", "parentPath");
    // Linux file names are case-sensitive: "games" is another folder than "Games".
    const std::string file = pathKey("/home/user/Games/SNES/a.sfc");
    // The folder is given with a slash at its end, which must not keep the file from being found
    // inside it.
    check(isPathInside(file, pathKey("/home/user/Games/")) && !isPathInside(file, pathKey("/home/user/games")),
          "isPathInside keeps the file system's letter case", "");
    // "/home/user/GamesOld" begins with all the characters of "/home/user/Games", so a bare prefix
    // comparison would wrongly say yes.
    check(!isPathInside(pathKey("/home/user/GamesOld/a.sfc"), pathKey("/home/user/Games")),
          "isPathInside needs a separator", "");
    checkEqual(base64Decode(base64Encode("Quarn!")), "Quarn!", "base64 round trip");
    // The space becomes %20 and not a plus sign, and the slash is encoded as well, so the result
    // can stand as one segment of a path.
    checkEqual(urlEncode("a b/c"), "a%20b%2Fc", "urlEncode");
}

void testAchievements(std::string_view sample) {
    std::string error;
    const std::optional<achievements::Summary> s =
        achievements::parseUserSummary(std::string(sample), 200, error);
    check(s.has_value(), "RetroAchievements summary parses", "");
    // Everything below reads through s, which would be undefined on an empty optional.
    if (!s) return;
    checkEqual(s->user, "Player", "RetroAchievements username");
    check(s->totalPoints == 1200 && s->totalSoftcorePoints == 40 && s->rank == 500,
          "RetroAchievements points and rank", "");
    // The expected address is built from mediaBaseUrl(), so what is checked is the joining of base
    // and path, not the base itself.
    checkEqual(s->userPicUrl, achievements::mediaBaseUrl() + "/UserPic/Player.png", "RetroAchievements picture");
    const std::vector<achievements::Unlock>& unlocks = s->recentUnlocks;
    // The sample lists the older unlock first; the newest must come first all the same.
    check(unlocks.size() == 2 && unlocks[0].title == "Flagpole" && unlocks[0].hardcore, "newest unlock first", "");
    check(unlocks.size() >= 2 && unlocks[1].points == 1 && !unlocks[1].hardcore, "softcore unlock", "");

    std::string refusal;
    const std::optional<achievements::Summary> refused =
        achievements::parseUserSummary(std::string(fixtures::refusedKeyAnswer()), 401, refusal);
    check(!refused.has_value(), "refused key", "");
    checkEqual(refusal, "Invalid API key", "refused key message");
}

void testTitles() {
    checkEqual(titles::searchQueryFromStem("Super Mario World (USA)"), "Super Mario World",
               "searchQueryFromStem drops region tags");
    const std::optional<int32_t> disc = titles::discNumber("Final Fantasy VII (USA) (Disc 2)");
    check(disc && *disc == 2, "discNumber finds Disc 2", "");
    // "Discworld" starts with the letters of "Disc" but names no disc number, so the letters alone
    // must not count.
    check(!titles::discNumber("Discworld (Europe)"), "discNumber ignores Discworld", "");
    // The library sorts "The Legend of Zelda" under T, as its title reads.
    checkEqual(titles::sortTitle("The Legend of Zelda"), "The Legend of Zelda", "sortTitle keeps a leading The");
    // Both sides are computed, so the form of the key is left open. What must hold is that region
    // tag, extension and the spelling of the numeral make no difference.
    checkEqual(titles::titleKey("Crash Bandicoot 2 (USA).chd"), titles::titleKey("Crash Bandicoot II"),
               "titleKey folds roman numerals");
    checkEqual(titles::exactKey("Metroid Prime.ISO"), "metroid prime", "exactKey strips the extension");
    // Cutting at the last dot would leave just "Dr", since " Mario" would pass for an extension.
    checkEqual(titles::strippingExtension("Dr. Mario"), "Dr. Mario", "strippingExtension keeps title punctuation");
}

void testScanner() {
    const std::vector<std::string> folder = {"Game (USA).cue", "Game (USA) (Track 1).bin", "Game (USA) (Track 2).bin"};
    // The answer depends on the folder's listing, which is passed in, so no real files are needed.
    // The .cue in the list is what makes the track a sidecar.
    check(scanner::isSidecarFile("Game (USA) (Track 2).bin", folder), "a .bin next to its .cue is a sidecar", "");
    // The .bin comes first among the files and is an accepted extension too, so picking the first
    // usable file would give the wrong answer.
    checkEqual(scanner::chooseLaunchFile("Game (USA)", {"Game (USA) (Track 1).bin", "Game (USA).cue"},
                                         {"cue", "bin", "chd"}),
               "Game (USA).cue", "folder games launch the .cue");
    const std::optional<scanner::ParamSfo> sfo = scanner::parseParamSfo(std::string(fixtures::paramSfoImage()));
    check(sfo && sfo->title == "Demon's Souls" && sfo->titleId == "BLUS30443",
          "parseParamSfo reads TITLE and TITLE_ID", "");
}

void testLaunchTemplates() {
    const std::string path = "/home/user/My Games/Zelda (USA).sfc";
    checkEqual(expandLaunchTemplate("", path), quoted(path), "empty template passes the quoted game path");
    checkEqual(expandLaunchTemplate("-L cores/snes_libretro.so {ImagePath}", path),
               "-L cores/snes_libretro.so " + quoted(path), "paths with spaces get quoted");
    // The template brings its own quotes. Adding another pair around the path would end the quoted
    // part at once and split the path at its spaces.
    checkEqual(expandLaunchTemplate("--fullscreen \"{ImagePath}\"", path), "--fullscreen " + quoted(path),
               "already-quoted placeholders are not double-quoted");
    const std::vector<std::string> arguments = parseArguments("-L \"/opt/RA/cores/a b.so\" --fullscreen");
    // Three arguments come out: -L, the path and --fullscreen. The path has lost its quotes but
    // kept its space.
    check(arguments.size() == 3 && arguments[1] == "/opt/RA/cores/a b.so",
          "parseArguments keeps quoted paths together", "");
}

void testCatalog() {
    const std::vector<CatalogEntry>& entries = catalog::entries();
    check(!entries.empty(), "catalog loads", "no records");
    check(!catalog::matchExecutable(entries, "/usr/bin/retroarch").empty(), "retroarch matches catalog presets", "");
    // Collects the result over all entries, so the report gets one line however many records the
    // catalog has.
    bool macPaths = false;
    for (const CatalogEntry& entry : entries) {
        const std::string& arguments = entry.startupArguments;
        // ".dylib" is the ending of macOS libraries and "/Users/" the place of its home folders;
        // neither is of use in a Linux start command.
        if (arguments.find(".dylib") != std::string::npos || arguments.find("/Users/") != std::string::npos) {
            macPaths = true;
        }
    }
    check(!macPaths, "catalog has no Mac paths", "");
    check(!storefrontGamePath(Storefront::Steam, "220").empty(), "storefront blocklist identity", "");
}

void testCredentials() {
    const std::string service = "selftest";
    const std::string key = "probe";
    const std::string probe(fixtures::probeSecret());
    std::string writeError;
    std::string readError;
    std::string deleteError;
    const bool stored = credentials::write(service, key, probe, writeError);
    const std::optional<std::string> value = credentials::read(service, key, readError);
    // Writing nullopt deletes the entry. This happens before the first check is recorded and
    // whether or not the read worked, and it has its own error string, so the reasons of the write
    // and the read are kept for the report.
    credentials::write(service, key, std::nullopt, deleteError);
    // Without a keyring nothing is stored and nothing found: that is a failure with the keyring's
    // reason, never a pass.
    check(stored && value && *value == probe, "system keyring round trip", writeError.empty() ? readError : writeError);
    std::string lookupError;
    const std::optional<std::string> left = credentials::read(service, key, lookupError);
    // A missing entry has to come back as no value and no error. The error string is what tells a
    // deleted secret from a keyring that could not be asked.
    check(!left && deleteError.empty() && lookupError.empty(), "system keyring delete",
          deleteError.empty() ? lookupError : deleteError);
}

void testRommMatching() {
    // The checks below expect positions in this list, counted from 0, so reordering it or
    // inserting a name changes the expected numbers.
    const std::vector<std::string> serverFiles = {
        "Super Mario World (USA).sfc",
        "Crash Bandicoot 2 - Cortex Strikes Back (USA).chd",
        "Crash Bandicoot (USA).chd",
        "Final Fantasy VII (USA) (Disc 1).chd",
        "Final Fantasy VII (USA) (Disc 2).chd",
    };
    const auto singleMatch = [&](const std::string& localFile) {
        const std::vector<int32_t> matches = romm::matchFileNames(serverFiles, localFile);
        // No match and several matches both become -1, so a check that expects a position also
        // demands that it is the only one.
        return matches.size() == 1 ? matches[0] : -1;
    };
    check(singleMatch("Super Mario World (USA).sfc") == 0, "ROMM matches the exact file name", "");
    check(singleMatch("Super Mario World.smc") == 0, "ROMM matches by title when the file name differs", "");
    // The list holds the unnumbered game and number 2, and the 3 may match neither of them.
    check(singleMatch("Crash Bandicoot 3 (USA).chd") == -1, "ROMM does not match a different sequel number", "");
    // Positions 3 and 4 differ only in the disc tag, so ignoring it would yield two matches and
    // thus -1.
    check(singleMatch("Final Fantasy VII (USA) (Disc 2).chd") == 4, "ROMM picks the matching disc", "");
}

}  // namespace qn::selftest
