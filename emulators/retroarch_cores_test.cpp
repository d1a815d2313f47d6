/*
 * Checks the rewriting of Windows core names, the order of the core folders and the advice for
 * missing cores. The rewriting test works on strings alone; the other two use a fixture that
 * points HOME and XDG_CONFIG_HOME at temporary folders. Because coreFolders may reuse its list for
 * 2 seconds, a configuration file has to be written before the first call that should see it.
 */
#include "emulators/retroarch_cores.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/paths.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

TEST(RetroArchCores, WindowsCoresBecomeLinuxCoreNamesForALinuxProgram) {
    struct Case {
        std::string launchTemplate;
        std::string program;
        std::string expected;
    };
    const std::string linuxRetroArch = "/usr/bin/retroarch";
    // An empty program counts as a Linux one. The rows that stay unchanged mark the limits of the
    // match: "_libretro.dll" has no name before the ending, "--core-L" only ends in the option's
    // letters, and a "-L" at the very end has no value.
    const Case cases[] = {
        {"-L \"cores/mgba_libretro.dll\" \"{ImagePath}\"", linuxRetroArch, "-L \"mgba_libretro.so\" \"{ImagePath}\""},
        {"-L cores\\snes9x_libretro.dll -f {ImagePath}", linuxRetroArch, "-L snes9x_libretro.so -f {ImagePath}"},
        {"--verbose -L\t\"CORES/Mesen-S_libretro.DLL\" {rom}", "", "--verbose -L\t\"Mesen-S_libretro.so\" {rom}"},
        {"-L nestopia_libretro.dll", "/opt/RetroArch-Linux-x86_64.AppImage", "-L nestopia_libretro.so"},
        // A Windows RetroArch loads Windows cores.
        {"-L \"cores/mgba_libretro.dll\" \"{ImagePath}\"", "/opt/RetroArch/retroarch.exe",
         "-L \"cores/mgba_libretro.dll\" \"{ImagePath}\""},
        // Other values stay as the user wrote them.
        {"-L \"/home/me/cores/mgba_libretro.dll\" {rom}", linuxRetroArch, "-L \"/home/me/cores/mgba_libretro.dll\" {rom}"},
        {"-L cores/sub/a_libretro.dll {rom}", linuxRetroArch, "-L cores/sub/a_libretro.dll {rom}"},
        {"-L \"cores/mgba_libretro.so\" {rom}", linuxRetroArch, "-L \"cores/mgba_libretro.so\" {rom}"},
        {"-L _libretro.dll", linuxRetroArch, "-L _libretro.dll"},
        {"--core-L cores/a_libretro.dll", linuxRetroArch, "--core-L cores/a_libretro.dll"},
        {"--core cores/a_libretro.dll -L", linuxRetroArch, "--core cores/a_libretro.dll -L"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(retroarch::linuxCoreTemplate(c.launchTemplate, c.program), c.expected) << c.launchTemplate;
    }
}

class RetroArchCoreFolders : public ::testing::Test {
protected:
    void SetUp() override { createDirectories(config.path() + "/retroarch/cores"); }
    test::TempDir home{"quarn-ra-home"};
    test::TempDir config{"quarn-ra-config"};
    // The variables are declared after the folders because their initializers use the folders'
    // paths. Destruction runs in reverse, so they also go before the folders they point at.
    test::ScopedEnvironment homeVariable{"HOME", home.path()};
    test::ScopedEnvironment configVariable{"XDG_CONFIG_HOME", config.path()};
};

TEST_F(RetroArchCoreFolders, AreDebiansTheUsersAndTheConfiguredOne) {
    // The spaces before the key, the quotes around a value that contains a space, and "~" standing
    // for HOME are all part of the check.
    test::writeTestFile(config.path() + "/retroarch/retroarch.cfg",
                        "video_fullscreen = \"true\"\n  libretro_directory = \"~/my cores\"\n");
    const std::vector<std::string> folders = retroarch::coreFolders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], "/usr/lib/x86_64-linux-gnu/libretro");
    EXPECT_EQ(folders[1], config.path() + "/retroarch/cores");
    EXPECT_EQ(folders[2], home.path() + "/my cores");
}

TEST_F(RetroArchCoreFolders, MissingCoresNameTheirDebianPackageOrTheFolder) {
    // fceumm lies in the user's core folder and is found there by its file name. picodrive lies
    // outside the folders this fixture sets up and is found through its full path.
    test::writeTestFile(config.path() + "/retroarch/cores/fceumm_libretro.so", "core");
    test::writeTestFile(home.path() + "/elsewhere/picodrive_libretro.so", "core");
    const std::string userCores = config.path() + "/retroarch/cores";
    struct Case {
        std::string arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"-L \"cores/fceumm_libretro.dll\" \"{ImagePath}\"", ""},
        {"-L fceumm_libretro.so {rom}", ""},
        {"-L \"" + home.path() + "/elsewhere/picodrive_libretro.so\" {rom}", ""},
        {"--fullscreen {rom}", ""},
        {"-L \"cores/quicknes_libretro.dll\" \"{ImagePath}\"",
         "The core quicknes_libretro.so is not installed, and Debian has no package for it. Put it in " + userCores +
             " or in the core folder set in RetroArch."},
        {"-L \"" + home.path() + "/elsewhere/gone_libretro.so\" {rom}",
         "The core gone_libretro.so is not installed, and Debian has no package for it. Put it in " + userCores +
             " or in the core folder set in RetroArch."},
    };
    for (const Case& c : cases) EXPECT_EQ(retroarch::missingCoreAdvice(c.arguments), c.expected) << c.arguments;

    // A core Debian packages: the advice names the package (checked with one this machine lacks).
    for (const char* name : {"mednafen_vb", "mednafen_wswan", "bsnes_mercury_balanced", "gambatte"}) {
        const std::string file = std::string(name) + "_libretro.so";
        // An installed core gives empty advice, so it cannot show the package message and is
        // skipped. When all four are installed, the loop checks nothing.
        if (fileExists("/usr/lib/x86_64-linux-gnu/libretro/" + file)) continue;
        // The arguments name the Windows file, while the message must name the Linux one that the
        // user has to install.
        EXPECT_EQ(retroarch::missingCoreAdvice("-L \"cores/" + std::string(name) + "_libretro.dll\" {rom}"),
                  "The core " + file + " is not installed. Install the Debian package " +
                      retroarch::debianCorePackage(file) + ".");
        break;
    }
    // These lookups use only the package table, so they hold whatever is installed on the machine.
    EXPECT_EQ(retroarch::debianCorePackage("mednafen_psx_libretro.so"), "libretro-beetle-psx");
    EXPECT_EQ(retroarch::debianCorePackage("snes9x_libretro.so"), "");
}

}  // namespace
}  // namespace qn
