/*
 * Checks the two decisions behind opening and revealing, what to show for a path and whether a
 * text is a URI, without starting a desktop program. The first runs against a real temporary
 * folder, the second on text alone.
 */
#include "app/ui/shell.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qn::ui {
namespace {

TEST(Reveal, WhatIsShownDependsOnWhatExists) {
    qn::test::TempDir dir;
    qn::test::writeTestFile(dir.file("games/Mario.nes"), "rom");
    using Kind = RevealTarget::Kind;
    struct Case {
        std::string path;
        Kind kind;
        std::string shown;
    };
    // One file in one folder covers each outcome: the folder "gone" is never created, so a path in
    // it has no parent to fall back to.
    const Case cases[] = {
        {dir.file("games"), Kind::OpenFolder, dir.file("games")},
        {dir.file("games/Mario.nes"), Kind::SelectFile, dir.file("games/Mario.nes")},
        {dir.file("games/Deleted.nes"), Kind::OpenFolder, dir.file("games")},
        {dir.file("gone/Deleted.nes"), Kind::Nothing, ""},
        {"", Kind::Nothing, ""},
    };
    for (const Case& c : cases) {
        RevealTarget target = revealTarget(c.path);
        EXPECT_EQ(target.kind, c.kind) << c.path;
        EXPECT_EQ(target.path, c.shown) << c.path;
    }
}

TEST(ShellOpen, UrisAreToldFromPaths) {
    struct Case {
        const char* text;
        bool uri;
    };
    // The paths fail for different reasons: no colon, a slash before the colon, a one-letter
    // drive, and no text.
    const Case cases[] = {
        {"https://example.org/page", true},
        {"steam://rungameid/440", true},
        {"com.epicgames.launcher://apps/Fortnite?action=launch&silent=true", true},
        {"mailto:someone@example.org", true},
        {"/home/user/games/Mario.nes", false},
        {"games/Mario: The Return.nes", false},
        {"C:/Games/x.exe", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(looksLikeUri(c.text), c.uri) << c.text;
}

}  // namespace
}  // namespace qn::ui
