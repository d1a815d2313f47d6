/*
 * Checks the launch template functions with tables of inputs and expected results. The same
 * templates are looked at in two forms: as text shown to the user, where values with blanks are
 * quoted, and as an argument list, where values go in unquoted after splitting. Expansion and the
 * portable form read the environment at the time of the call, so tests that depend on a variable
 * set it first through EnvironmentGuard. That guard changes the whole process and undoes its
 * changes when the test ends.
 */
#include "emulators/launch_template.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "library/model/emulator.h"
#include "library/model/game.h"

namespace qn {
namespace {

using Args = std::vector<std::string>;

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentGuard {
public:
    // An empty optional removes the variable, which is not the same as setting it to empty text.
    // The same name may be set several times in one test.
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        // The old value is copied before the change, because the pointer from getenv may no longer
        // be valid after setenv or unsetenv.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
    }
    // Goes backwards so that the oldest value wins. With HOME unset, then "/", then blanks, the
    // saved values are the original, none and "/"; restoring them forwards would leave HOME at
    // "/".
    ~EnvironmentGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first.c_str(), it->second);
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // One entry for each call of set, in call order, with an empty optional where the variable did
    // not exist.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// This path holds blanks and is therefore quoted for display; the plain one below has none and
// goes in bare.
const std::string kBlankPath = "/home/me/My Games/Game (USA).sfc";
const std::string kPlainPath = "/games/game.sfc";

TEST(ExpandLaunchTemplate, PutsTheGamePathWhereThePlaceholderSays) {
    EnvironmentGuard environment;
    environment.set("QN_TEST_CORES", "/opt/cores");
    // Removed explicitly, so a value in the surrounding environment cannot change the result.
    environment.set("QN_TEST_UNSET", std::nullopt);
    struct Case {
        std::string launchTemplate;
        std::string path;
        std::string expected;
    };
    // Only bytes up to 0x20 call for quotes: "Pokémon.gba" stays bare, while "Pokémon Ω.gba" is
    // quoted for its blank. Quotes already in the template stay even around a plain path.
    // Placeholders must match exactly, so "{imagepath}" and "{ rom }" are left as text, and a
    // template without a placeholder, such as "-f", does not get the path appended.
    const Case cases[] = {
        {"", kBlankPath, "\"" + kBlankPath + "\""},
        {" \t ", kBlankPath, "\"" + kBlankPath + "\""},
        {"", "", "\"\""},
        {"-L cores/snes.so {ImagePath}", kBlankPath, "-L cores/snes.so \"" + kBlankPath + "\""},
        {"--fullscreen \"{ImagePath}\"", kBlankPath, "--fullscreen \"" + kBlankPath + "\""},
        {"{rom}", kPlainPath, kPlainPath},
        {"\"{rom}\"", kPlainPath, "\"" + kPlainPath + "\""},
        {"{ROM}", "/games/a\tb.sfc", "\"/games/a\tb.sfc\""},
        {"{rom}", "/games/Pokémon Ω.gba", "\"/games/Pokémon Ω.gba\""},
        {"{rom}", "/games/Pokémon.gba", "/games/Pokémon.gba"},
        {"-f", kBlankPath, "-f"},
        {"{imagepath}", kBlankPath, "{imagepath}"},
        {"{ rom }", kPlainPath, "{ rom }"},
        // A quoted and a bare placeholder: both end up quoted once, never split at the blanks.
        {"\"{rom}\" --also {rom}", kBlankPath, "\"" + kBlankPath + "\" --also \"" + kBlankPath + "\""},
        {"\"{rom}\" --also {rom}", kPlainPath, "\"" + kPlainPath + "\" --also " + kPlainPath},
        {"-L %QN_TEST_CORES%/snes.so {rom}", kPlainPath, "-L /opt/cores/snes.so " + kPlainPath},
        {"-x %QN_TEST_UNSET% 100% {rom}", kPlainPath, "-x %QN_TEST_UNSET% 100% " + kPlainPath},
        // The path goes in after the environment: its percent signs are never expanded.
        {"{rom}", "/games/%QN_TEST_CORES%.sfc", "/games/%QN_TEST_CORES%.sfc"},
        {"--user {user_name} {rom}", kPlainPath, "--user " + userName() + " " + kPlainPath},
        // The game's file name, with and without its extension.
        {"{ImageNameNoExt}", "/arcade/pacman.zip", "pacman"},
        {"-f {ImageName}", "/games/Monkey Island", "-f \"Monkey Island\""},
        {"-w \"{ImageNameNoExt}\" {ImageName}", kBlankPath, "-w \"Game (USA)\" \"Game (USA).sfc\""},
        {"{imagename}", kPlainPath, "{imagename}"},
        // What goes in is not searched again for placeholders.
        {"{rom} {ImageName}", "/g/{ImageName}.sfc", "/g/{ImageName}.sfc {ImageName}.sfc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expandLaunchTemplate(c.launchTemplate, c.path), c.expected) << "template: " << c.launchTemplate;
    }
}

TEST(ExpandEnvironmentReferences, FollowsTheSystemRules) {
    EnvironmentGuard environment;
    environment.set("QN_TEST_A", "alpha");
    environment.set("QN_TEST_UNSET", std::nullopt);
    struct Case {
        std::string text;
        std::string expected;
    };
    // An unknown name stays as written, and its closing percent sign may open the next reference:
    // in "%QN_TEST_UNSET%QN_TEST_A%" the second sign begins "%QN_TEST_A%", which gives
    // "%QN_TEST_UNSETalpha".
    const Case cases[] = {
        {"%QN_TEST_A%", "alpha"},
        {"%QN_TEST_A%%QN_TEST_A%", "alphaalpha"},
        {"%qn_test_a%", "%qn_test_a%"},  // names are case-sensitive here
        {"%QN_TEST_UNSET%", "%QN_TEST_UNSET%"},
        {"%QN_TEST_UNSET%QN_TEST_A%", "%QN_TEST_UNSETalpha"},
        {"50% and %", "50% and %"},
        {"%%", "%%"},
        {"trailing %QN_TEST_A", "trailing %QN_TEST_A"},
    };
    for (const Case& c : cases) EXPECT_EQ(expandEnvironmentReferences(c.text), c.expected) << c.text;
}

TEST(LaunchArguments, NothingPutInCanAddOrChangeArguments) {
    EnvironmentGuard environment;
    // The blank in this value would split the argument if the environment were expanded before the
    // template is split.
    environment.set("QN_TEST_DIR", "/tmp/with blank");
    // Holds quotes, a backslash before a quote and something that looks like an option; parsing it
    // again would change or split it.
    const std::string hostile = "/games/It's \"Big\" \\\" --evil \"x.sfc";
    struct Case {
        std::string launchTemplate;
        std::string path;
        Args expected;
    };
    // The "--config" template is split into three arguments first, and only then does the second
    // become "/tmp/with blank/retro.cfg", so there are still three. Quotes in the template group
    // and disappear, as in --rom="{rom}", while those in the path stay. An empty pair of quotes is
    // kept as an empty argument.
    const Case cases[] = {
        {"", kBlankPath, {kBlankPath}},
        {"   ", hostile, {hostile}},
        {"-L \"/cores/a b.so\" --fullscreen {rom}", hostile, {"-L", "/cores/a b.so", "--fullscreen", hostile}},
        {"--fullscreen \"{ImagePath}\"", kBlankPath, {"--fullscreen", kBlankPath}},
        {"\"{rom}\" {rom}", kBlankPath, {kBlankPath, kBlankPath}},
        {"--rom=\"{rom}\"", hostile, {"--rom=" + hostile}},
        {"-f", kBlankPath, {"-f"}},
        {"{imagepath}", kBlankPath, {"{imagepath}"}},
        {"--config %QN_TEST_DIR%/retro.cfg {rom}", kPlainPath, {"--config", "/tmp/with blank/retro.cfg", kPlainPath}},
        {"{rom}", "/games/Pokémon Ω.gba", {"/games/Pokémon Ω.gba"}},
        {"-x \"\" {rom}", kPlainPath, {"-x", "", kPlainPath}},
        {"{ImageNameNoExt}", "/arcade/pacman.zip", {"pacman"}},
        {"-f {ImageName}", "/games/Monkey Island", {"-f", "Monkey Island"}},
        {"-w \"{ImageNameNoExt}\"", hostile, {"-w", "It's \"Big\" \\\" --evil \"x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launchArguments(c.launchTemplate, c.path), c.expected) << "template: " << c.launchTemplate;
    }
}

TEST(LaunchCommandLine, QuotesTheProgramAndExpandsForTheNormalisedPath) {
    Game game;
    // The "/./" has to be gone from the command line, which makes the path equal to kBlankPath.
    game.romPath = "/home/me/My Games/./Game (USA).sfc";
    EXPECT_EQ(launchCommandLine(game, nullptr), "");
    Emulator emulator;
    emulator.executablePath = "/opt/emu/run emu";
    // No template is set yet, so the quoted game path follows the program by itself.
    EXPECT_EQ(launchCommandLine(game, &emulator), "\"/opt/emu/run emu\" \"" + kBlankPath + "\"");
    emulator.launchArgumentTemplate = "-f";
    // A template without a placeholder is used as it is, and the game's path does not appear.
    EXPECT_EQ(launchCommandLine(game, &emulator), "\"/opt/emu/run emu\" -f");
    // What is shown is what runs: a Windows RetroArch core as this program loads it.
    emulator.launchArgumentTemplate = "-L \"cores/mgba_libretro.dll\" {ImageName}";
    // The core's folder is dropped and its ending changed inside the quotes, and {ImageName} gains
    // quotes for its blank.
    EXPECT_EQ(launchCommandLine(game, &emulator), "\"/opt/emu/run emu\" -L \"mgba_libretro.so\" \"Game (USA).sfc\"");
}

TEST(ParseArguments, SplitsLikeAWindowsCommandLine) {
    struct Case {
        std::string text;
        Args expected;
    };
    // A run of quotes is counted, and the third is literal. For four quotes in a row, the first
    // opens a group, the third adds a quote and resets the count, and the fourth opens a group
    // again, leaving one argument with a single quote. Two quotes alone open and close a group,
    // which still makes one empty argument, while an empty or blank text makes none.
    const Case cases[] = {
        {"-L \"C:\\RA\\cores\\a b.dll\" --fullscreen", {"-L", "C:\\RA\\cores\\a b.dll", "--fullscreen"}},
        {" \t ", {}},
        {"", {}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"\"", {""}},
        {"a\\\\b", {"a\\\\b"}},            // backslashes without a quote stay
        {"a\\\"b", {"a\"b"}},              // an escaped quote
        {"a\\\\\\\"b", {"a\\\"b"}},        // three backslashes and a quote: one backslash, one quote
        {"\"x y\\\\\" z", {"x y\\", "z"}},  // two backslashes before the closing quote: one stays
        {"\"a\"\"b\"", {"a\"b"}},           // a doubled quote inside quotes is one literal quote
        {"\"\"\"\"", {"\""}},
        {"ab\"c d\"ef", {"abc def"}},
        {"\"unterminated arg", {"unterminated arg"}},
        {"Pokémon \"Ω x\"", {"Pokémon", "Ω x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseArguments(c.text), c.expected) << c.text;
}

TEST(PortableLaunchTemplate, WritesTheHomeFolderAsAVariable) {
    EnvironmentGuard environment;
    // The trailing slash is cut off before the search; otherwise "/home/sam" at the end of a
    // template would not be found.
    environment.set("HOME", "/home/sam/");
    struct Case {
        std::string launchTemplate;
        std::string expected;
    };
    // A match counts only when no path character touches it, apart from a slash after it. The "="
    // in "-d=/home/sam/a" is none, so the folder is replaced; the "p" before it in
    // "/backup/home/sam" and the "." after it in "/home/sam.old" are.
    const Case cases[] = {
        {"-c /home/sam/.config/emu.cfg {rom}", "-c %HOME%/.config/emu.cfg {rom}"},
        {"-c \"/home/sam\" -d=/home/sam/a -e /home/sam", "-c \"%HOME%\" -d=%HOME%/a -e %HOME%"},
        {"  -f  ", "  -f  "},
        // Other folders that merely begin or end like the home folder stay as they are.
        {" /home/samuel/x {rom} ", " /home/samuel/x {rom} "},
        {"/backup/home/sam/x", "/backup/home/sam/x"},
        {"/home/Sam/x", "/home/Sam/x"},
        {"/home/sam.old/x /home/sam/y", "/home/sam.old/x %HOME%/y"},
    };
    for (const Case& c : cases) EXPECT_EQ(portableLaunchTemplate(c.launchTemplate), c.expected) << c.launchTemplate;

    // The portable form expands back to the same folder, and to another account's own home.
    environment.set("HOME", "/home/sam");
    // This gives "-c %HOME%/emu.cfg". The text stays the same when HOME changes below, and only
    // its expansion differs.
    const std::string portable = portableLaunchTemplate("-c /home/sam/emu.cfg");
    EXPECT_EQ(expandLaunchTemplate(portable, kPlainPath), "-c /home/sam/emu.cfg");
    environment.set("HOME", "/home/alex");
    EXPECT_EQ(expandLaunchTemplate(portable, kPlainPath), "-c /home/alex/emu.cfg");
    EXPECT_EQ(launchArguments(portable, kPlainPath), (Args{"-c", "/home/alex/emu.cfg"}));
}

TEST(PortableLaunchTemplate, LeavesTemplatesAloneWithoutAUsableHome) {
    EnvironmentGuard environment;
    // Unset, the root folder and blanks are no usable home. With "/" as home, slashes throughout
    // the template could match. The blanks around the template show that it comes back untrimmed.
    for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("/"),
                                                   std::optional<std::string>("  ")}) {
        environment.set("HOME", home);
        EXPECT_EQ(portableLaunchTemplate(" /usr/bin/x /home/sam "), " /usr/bin/x /home/sam ");
    }
}

TEST(FixLegacyLaunchTemplate, RepairsTrimsAndMakesPortable) {
    EnvironmentGuard environment;
    environment.set("HOME", "/home/sam");
    struct Case {
        std::string launchTemplate;
        std::string expected;
    };
    // The old form is found ignoring case anywhere in the text, and the whole template is then
    // replaced, so "-x" and "-y" in the second case are dropped. Other templates are trimmed and
    // get %HOME% for the home folder.
    const Case cases[] = {
        {"  -- before {ImagePath}  ", "-fastboot -- \"{ImagePath}\""},
        {"-x -- BEFORE {imagepath} -y", "-fastboot -- \"{ImagePath}\""},
        {"  -c /home/sam/a.cfg {rom} ", "-c %HOME%/a.cfg {rom}"},
        {"  -f  ", "-f"},
    };
    for (const Case& c : cases) EXPECT_EQ(fixLegacyLaunchTemplate(c.launchTemplate), c.expected) << c.launchTemplate;
}

}  // namespace
}  // namespace qn
