// Unpacking archives written on the spot into a folder inside a sandbox folder: good archives land
// whole, hostile ones are refused, and nothing ever appears beside the target folder.
#include "platform/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/linux/archive/test_support/test_archives.h"
#include "testing/temp_dir.h"

namespace qn::platform {
namespace {

namespace fs = std::filesystem;
using test::ArchiveKind;
using test::TestEntry;

// Drives extractArchive end to end through real files: each fixture test writes an archive with
// writeTestArchive or raw bytes, extracts it into `target`, then checks the result and what is on
// disk. The tests share the path archives + "/rom", which every write replaces, and they empty
// `target` between extractions so that leftovers cannot decide a later check.
// expectNothingBesideTarget looks at the whole sandbox for anything that landed elsewhere. The
// ArchiveNames test at the end needs no folders and checks the two text rules for names and link
// targets directly.
class ExtractArchive : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(target);
        fs::create_directories(archives);
    }
    // The sandbox holds only the archives folder and the target.
    void expectNothingBesideTarget() {
        // The loop below would pass on an empty listing, so this first makes sure that the listing
        // sees the sandbox at all. The loop then matches by prefix, which lets through whatever
        // lies inside the two folders, while a stray "x" or "abs-tar" fails.
        EXPECT_EQ(test::entriesBelow(sandbox.path()).front(), "archives");
        for (const std::string& name : test::entriesBelow(sandbox.path())) {
            EXPECT_TRUE(name.rfind("archives", 0) == 0 || name.rfind("target", 0) == 0) << name;
        }
    }

    // Must stay declared before the two paths: members are initialised in order of declaration,
    // and both call sandbox.file().
    test::TempDir sandbox{"quarn-archive"};
    std::string archives = sandbox.file("archives");
    std::string target = sandbox.file("target");
};

TEST_F(ExtractArchive, UnpacksFilesFoldersAndInsideLinksOfEachFormat) {
    const std::vector<TestEntry> entries = {
        {"./", "", AE_IFDIR},
        {"Game (USA)/", "", AE_IFDIR},
        {"Game (USA)/Game (USA).cue", "FILE \"Game (USA).bin\" BINARY"},
        {"Game (USA)/Game (USA).bin", std::string(200000, '\x5a')},
        {"Game (USA)/Track 1.bin", "", AE_IFLNK, "Game (USA).bin"},
        // Links through links that stay inside are kept.
        {"Game (USA)/Disc", "", AE_IFLNK, "."},
        {"Game (USA)/Track 2.bin", "", AE_IFLNK, "Disc/Disc/../Game (USA)/Track 1.bin"},
        {"readme.txt", "hello"},
    };
    for (ArchiveKind kind : {ArchiveKind::Zip, ArchiveKind::Tar, ArchiveKind::TarGz}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Without a fresh target, files unpacked from the previous format could satisfy the checks
        // for this one.
        fs::remove_all(target);
        fs::create_directories(target);
        // The name has no extension and is the same for all three formats, so it gives
        // extractArchive no hint of the kind.
        const std::string archive = archives + "/rom";
        ASSERT_TRUE(test::writeTestArchive(archive, kind, entries));
        const ExtractResult result = extractArchive(archive, target, {});
        ASSERT_TRUE(result.ok) << result.reason;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 200000
        // bytes.
        EXPECT_TRUE(test::readTestFile(target + "/Game (USA)/Game (USA).bin") == std::string(200000, '\x5a'));
        EXPECT_EQ(test::readTestFile(target + "/readme.txt"), "hello");
        // Compares the text of the link, which a copy of the file in its place would not pass.
        EXPECT_EQ(fs::read_symlink(target + "/Game (USA)/Track 1.bin"), "Game (USA).bin");
        // Reading follows the whole chain: Disc is ".", so Disc/Disc is still Game (USA), ".." is
        // the target, and Game (USA)/Track 1.bin leads on to Game (USA).bin.
        EXPECT_TRUE(test::readTestFile(target + "/Game (USA)/Track 2.bin") == std::string(200000, '\x5a'));
        expectNothingBesideTarget();
    }
    // Tar keeps hard links: one inside the folder is made.
    fs::remove_all(target);
    fs::create_directories(target);
    // The second entry carries no data, so "shared" can only come from a.bin. No entry is given
    // for d/, so the extraction has to make that folder itself.
    ASSERT_TRUE(test::writeTestArchive(archives + "/rom", ArchiveKind::Tar,
                                       {{"a.bin", "shared"}, {"d/b.bin", "", AE_IFREG, "", "a.bin"}}));
    const ExtractResult linked = extractArchive(archives + "/rom", target, {});
    ASSERT_TRUE(linked.ok) << linked.reason;
    EXPECT_EQ(test::readTestFile(target + "/d/b.bin"), "shared");
    // Equal contents would also fit a copy; a count of 2 shows that both names are one file.
    EXPECT_EQ(fs::hard_link_count(target + "/a.bin"), 2u);
}

TEST_F(ExtractArchive, RefusesEntriesThatReachOutsideOrAreNoFiles) {
    struct Case {
        const char* what;
        ArchiveKind kind;
        std::vector<TestEntry> entries;
    };
    // The absolute names point into the sandbox so that a file written there would be seen by
    // expectNothingBesideTarget. Links are judged by where they lead in the end: "d/.." reads as
    // the target itself, but once d is "." it is the folder above. In the hard link case,
    // "../../x" is target/x when read from a/b, yet the same link under the top-level name "up"
    // climbs two folders above the target.
    const std::vector<Case> cases = {
        {"climbs out (zip)", ArchiveKind::Zip, {{"ok.bin", "1"}, {"../x", "escaped"}}},
        {"climbs out (tar)", ArchiveKind::Tar, {{"a/../../x", "escaped"}}},
        {"absolute (zip)", ArchiveKind::Zip, {{sandbox.file("abs-zip"), "escaped"}}},
        {"absolute (tar)", ArchiveKind::Tar, {{sandbox.file("abs-tar"), "escaped"}}},
        {"link to the root (zip)", ArchiveKind::Zip, {{"root", "", AE_IFLNK, "/"}}},
        {"link to the root (tar)", ArchiveKind::Tar, {{"root", "", AE_IFLNK, "/"}}},
        {"link that climbs out", ArchiveKind::Tar, {{"d/up", "", AE_IFLNK, "../.."}}},
        {"write through a link", ArchiveKind::Tar,
         {{"d/", "", AE_IFDIR}, {"l", "", AE_IFLNK, "d"}, {"l/x", "through"}}},
        // The text of the second link stays inside; through the first it names the parent.
        {"link through a link (tar)", ArchiveKind::Tar, {{"d", "", AE_IFLNK, "."}, {"esc", "", AE_IFLNK, "d/d/../.."}}},
        {"link through a link (zip)", ArchiveKind::Zip, {{"d", "", AE_IFLNK, "."}, {"esc", "", AE_IFLNK, "d/d/../.."}}},
        {"link through links to a named folder", ArchiveKind::Tar,
         {{"d", "", AE_IFLNK, "."}, {"esc", "", AE_IFLNK, "d/d/d/d/d/d/d/d/d/d/../../../../../../../../../../etc"}}},
        {"link made before the link it goes through", ArchiveKind::Tar,
         {{"esc", "", AE_IFLNK, "d/.."}, {"d", "", AE_IFLNK, "."}}},
        {"hard link that moves a link up", ArchiveKind::Tar,
         {{"a/b/up", "", AE_IFLNK, "../../x"}, {"up", "", AE_IFREG, "", "a/b/up"}}},
        {"link loop", ArchiveKind::Tar, {{"a", "", AE_IFLNK, "b"}, {"b", "", AE_IFLNK, "a"}}},
        {"hard link outside", ArchiveKind::Tar, {{"pw", "", AE_IFREG, "", "../archives/rom"}}},
        {"hard link absolute", ArchiveKind::Tar, {{"pw", "", AE_IFREG, "", "/etc/passwd"}}},
        {"device", ArchiveKind::Tar, {{"null", "", AE_IFCHR}}},
        {"fifo", ArchiveKind::Tar, {{"pipe", "", AE_IFIFO}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target);
        fs::create_directories(target);
        const std::string archive = archives + "/rom";
        // An archive that could not be written must stop the test here, or its failed extraction
        // would pass for a refusal.
        ASSERT_TRUE(test::writeTestArchive(archive, c.kind, c.entries));
        const ExtractResult result = extractArchive(archive, target, {});
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.reason.empty());
        // fs::exists follows links, and "/" exists, so a "root" link left behind would be noticed
        // too.
        EXPECT_FALSE(fs::exists(target + "/null") || fs::exists(target + "/pipe") || fs::exists(target + "/root"));
        // What a refused archive left in the target is the caller's to remove (unread: its links
        // may lead anywhere); nothing may be beside it.
        fs::remove_all(target);
        // The target is already gone at this point, which the check allows: it insists only on the
        // archives folder.
        expectNothingBesideTarget();
    }
    EXPECT_EQ(test::readTestFile(archives + "/rom").empty(), false) << "the hard link left the archive alone";
}

TEST_F(ExtractArchive, CapsEntriesAndBytes) {
    const std::string archive = archives + "/rom";
    ASSERT_TRUE(test::writeTestArchive(archive, ArchiveKind::TarGz, {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    // The entry cap is inclusive: three entries pass a cap of 3 and fail a cap of 2 below.
    // std::nullopt sets no byte cap, so only the count can decide.
    EXPECT_TRUE(extractArchive(archive, target, {3, std::nullopt}).ok);
    fs::remove_all(target);
    fs::create_directories(target);
    const ExtractResult tooMany = extractArchive(archive, target, {2, std::nullopt});
    EXPECT_FALSE(tooMany.ok);
    EXPECT_FALSE(tooMany.outOfSpace) << "too many entries is no want of room";

    // Counted as written: a compressed entry of 1 MiB against a cap of 1 MiB - 1.
    ASSERT_TRUE(test::writeTestArchive(archive, ArchiveKind::Zip, {{"big", std::string(1 << 20, 'z')}}));
    fs::remove_all(target);
    fs::create_directories(target);
    // The byte cap is inclusive as well: 1048576 bytes fit a cap of 1048576, and one byte less is
    // refused with outOfSpace set.
    EXPECT_TRUE(extractArchive(archive, target, {10, uint64_t{1} << 20}).ok);
    fs::remove_all(target);
    fs::create_directories(target);
    const ExtractResult over = extractArchive(archive, target, {10, (uint64_t{1} << 20) - 1});
    EXPECT_FALSE(over.ok);
    EXPECT_TRUE(over.outOfSpace) << over.reason;

    // A header that claims 8 GiB is refused before a byte is written.
    ASSERT_TRUE(test::writeTarClaimingHugeSize(archive, "huge.bin", 4096));
    fs::remove_all(target);
    fs::create_directories(target);
    const ExtractResult huge = extractArchive(archive, target, {10, uint64_t{1} << 30});
    EXPECT_FALSE(huge.ok);
    // Only 4096 bytes follow the header, so the extraction could also fail on the cut-off data.
    // Looking for "claims" ties the refusal to the announced size, which is above the 1 GiB cap.
    EXPECT_NE(huge.reason.find("claims"), std::string::npos) << huge.reason;
    EXPECT_TRUE(huge.outOfSpace);
    EXPECT_FALSE(fs::exists(target + "/huge.bin"));
    expectNothingBesideTarget();
}

TEST_F(ExtractArchive, RefusesWhatIsNoArchive) {
    // The last string is shaped like a line of mtree, a plain-text file listing that libarchive
    // can read, so it checks that such a listing is not taken for an archive.
    for (const std::string& bytes : {std::string(), std::string("just some text\n"), std::string("/etc/passwd type=file\n")}) {
        test::writeTestFile(archives + "/rom", bytes);
        EXPECT_FALSE(extractArchive(archives + "/rom", target, {}).ok) << bytes;
    }
    // The target is not emptied inside the loop, so this one check covers all three inputs.
    EXPECT_TRUE(test::entriesBelow(target).empty());
    // A path that does not exist has to come back as a failed result, not as an exception.
    EXPECT_FALSE(extractArchive(archives + "/missing", target, {}).ok);
}

TEST(ArchiveNames, ContainedEntryNamesAndLinkTargets) {
    struct Name {
        std::string name;
        bool contained;
    };
    // A ".." component is refused even where the name would stay inside, as in "a/../b", while
    // "..a" is an ordinary name. The explicit length of 3 keeps the NUL in the last name; built
    // from a plain literal it would end at "a", which is contained.
    const Name names[] = {{"a", true},       {"./a/b", true},  {"a//b/", true},   {"..a", true},
                          {"", false},       {"/a", false},    {"..", false},     {"a/../b", false},
                          {"a/..", false},   {std::string("a\0b", 3), false}};
    for (const Name& n : names) EXPECT_EQ(isContainedEntryName(n.name), n.contained) << n.name;

    struct Link {
        const char* entry;
        const char* target;
        bool contained;
    };
    // Unlike in names, ".." is allowed here as long as the path never rises above the target,
    // counted from the folder that holds the link. From d/a, "../b" goes from depth 1 to 0 and
    // passes, and "../../b" falls to -1. "x/../../y" from a goes 1, 0, -1 and is refused although
    // it goes down again. The entry "./" is the target folder itself, so it may not become a link
    // even to a harmless "x".
    const Link links[] = {{"a", "b", true},          {"d/a", "../b", true},   {"d/e/a", "../../b", true},
                          {"a", "../b", false},      {"d/a", "../../b", false}, {"a", "/", false},
                          {"a", "", false},          {"a", "x/../../y", false}, {"a", "./x/./y", true},
                          {"./", "x", false}};
    for (const Link& l : links) EXPECT_EQ(isContainedLinkTarget(l.entry, l.target), l.contained) << l.entry << " -> " << l.target;
}

}  // namespace
}  // namespace qn::platform
