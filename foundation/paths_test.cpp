/*
 * Checks the path functions and file operations of qn against tables of worked cases and against
 * real files, links and FIFOs. The PathText tests are pure text work and touch no disk, so their
 * tables double as the exact rules for odd input. The Files tests build their situation in a
 * TempDir, act on it, then read the result back through contentOf or platform::pathFacts, which
 * with false describes a link itself and not its target. The umask and TMPDIR belong to the whole
 * process, so tests that change them set them back after use. The data folder test needs
 * QUARN_DATA_DIR to be set before the run.
 */
#include "foundation/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "foundation/text.h"
#include "platform/files.h"
#include "testing/fifo_trap.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

using qn::test::TempDir;
using qn::test::writeTestFile;

// A failed read is reported with the path but does not stop the test: the caller gets an empty
// string, so a comparison with real text fails as well.
std::string contentOf(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(readFile(path, bytes)) << path;
    return bytes;
}

// Keeps the order of the entries, so a test can check listing order by position.
std::vector<std::string> namesOf(const std::vector<DirEntry>& entries) {
    std::vector<std::string> names;
    for (const DirEntry& entry : entries) names.push_back(entry.name);
    return names;
}

// A non-empty part is joined by a single separator, its own leading slashes dropped and its
// trailing ones kept. So "/a" and "//" give "/a/": the separator is added and nothing remains of
// the part. An empty base adds no separator, or the relative "x" would turn into "/x".
TEST(PathText, JoinPath) {
    struct Case {
        std::string base, part, out;
    } cases[] = {
        {"/games", "/snes", "/games/snes"},
        {"/games", "snes", "/games/snes"},
        {"/", "x", "/x"},
        {"", "x", "x"},
        {"/a", "", "/a"},
        {"/a", "//", "/a/"},
        {"a/", "//b/c/", "a/b/c/"},
        {"/a", "b\\c", "/a/b\\c"},  // a backslash is part of a Linux file name
    };
    for (const Case& c : cases) EXPECT_EQ(joinPath(c.base, c.part), c.out) << c.base << " + " << c.part;
}

// Slashes at the end are set aside before the name is taken, so "/games/" is named "games" and
// lies in "/". Only the last dot of the name splits it, and a dot in first place does not count.
// Lower-casing reaches beyond ASCII, but only in the extension: the bytes C3 89 become C3 A9 there
// and stay as they are in name and stem.
TEST(PathText, Components) {
    struct Case {
        std::string path, name, stem, extension, parent;
    } cases[] = {
        {"/games/Zelda (USA).sfc", "Zelda (USA).sfc", "Zelda (USA)", "sfc", "/games"},
        {"/games/Zelda.SFC", "Zelda.SFC", "Zelda", "sfc", "/games"},
        {"/games/", "games", "games", "", "/"},
        {"/games", "games", "games", "", "/"},
        {"/", "", "", "", ""},
        {"abc", "abc", "abc", "", ""},
        {"Zelda.sfc", "Zelda.sfc", "Zelda", "sfc", ""},
        {".hidden", ".hidden", ".hidden", "", ""},
        {"archive.tar.gz", "archive.tar.gz", "archive.tar", "gz", ""},
        {"/dir.old/readme", "readme", "readme", "", "/dir.old"},
        {"roms/a\\b.N64", "a\\b.N64", "a\\b", "n64", "roms"},
        {"/x/Caf\xC3\x89.\xC3\x89XT//", "Caf\xC3\x89.\xC3\x89XT", "Caf\xC3\x89", "\xC3\xA9xt", "/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileName(c.path), c.name) << c.path;
        EXPECT_EQ(fileStem(c.path), c.stem) << c.path;
        EXPECT_EQ(fileExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(parentPath(c.path), c.parent) << c.path;
    }
}

// A ".." removes the folder before it, is dropped at the root, and is kept where a relative path
// has nothing left to remove. In "../a/../../b" the second ".." removes "a", the third finds only
// a ".." before it and stays, which gives "../../b". "a\b/../c" gives "c" because the backslash
// does not split the name; as a separator it would leave "a/c".
TEST(PathText, NormalizeAndKey) {
    struct Case {
        std::string path, normalized, key;
    } cases[] = {
        {" /games//snes/./x/../Zelda.sfc ", "/games/snes/Zelda.sfc", "/games/snes/Zelda.sfc"},
        {"../a/../../b", "../../b", "../../b"},
        {"/../x", "/x", "/x"},
        {"/a/b/../../..", "/", "/"},
        {"/", "/", "/"},
        {"//", "/", "/"},
        {"/Games/", "/Games", "/Games"},
        {"a/", "a", "a"},
        {"./a/./b", "a/b", "a/b"},
        {"a\\b/../c", "c", "c"},
        {".", "", ""},
        {"", "", ""},
        {" \t", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizePath(c.path), c.normalized) << c.path;
        EXPECT_EQ(pathKey(c.path), c.key) << c.path;
    }
    // The file system tells case apart, and so do keys.
    EXPECT_NE(pathKey("/roms/Mario.nes"), pathKey("/roms/mario.nes"));
}

TEST(PathText, Extensions) {
    // Unlike normalizePath, fileExtension does not trim the path, so a blank at the end stays in
    // "nes ". One literal is split before "dition" because a hex escape takes in each hex digit
    // that follows, and "d" is one.
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"/roms/Super Mario World (USA).SFC", "sfc"},
        {"/roms/.hidden", ""},
        {"/roms/archive.tar.GZ", "gz"},
        {"/roms/no extension", ""},
        {"/roms/folder/", ""},
        {"/roms//double/x.nes", "nes"},
        {"/roms/./x.nes", "nes"},
        {"/roms/a/../x.nes", "nes"},
        {" /roms/x.nes ", "nes "},
        {"relative/x.nes", "nes"},
        {"x", ""},
        {"/", ""},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"/roms/Pok\xC3\xA9mon \xC3\x89" "dition.GBA", "gba"},
        {"/roms/\xC3\x85NGSTR\xC3\x96M.\xC3\x84\x42\x43", "\xC3\xA4\x62\x63"},
        {"/roms/name.", ""},
        {"/roms/.x.y", "y"},
        {"/roms/dir.d/file", ""},
        {"/roms/x.nes/", "nes"},
        {"/roms/x.NES//", "nes"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileExtension(c.path), c.extension) << '"' << c.path << '"';
}

// Paths already in normal form come back as they are without being taken apart; every other
// path still goes the long way. Both must give what the long way gives.
TEST(PathText, NormalPathsComeBackUnchanged) {
    // Dots matter only when a whole component is "." or "..", so "..x", "x.." and "..." are
    // ordinary names. The rows for "/", "a", "../a" and ".." show the permitted caution: the test
    // says no although the path comes back unchanged.
    struct Case {
        std::string path, key;
        bool normal;  // what isNormalPath says
    } cases[] = {
        {"/roms/snes/Zelda.sfc", "/roms/snes/Zelda.sfc", true},
        {"relative/x", "relative/x", true},
        {"/.hidden/..x/x..", "/.hidden/..x/x..", true},
        {"/...", "/...", true},
        {"/\xC3\x84/\xC3\xB6.sfc", "/\xC3\x84/\xC3\xB6.sfc", true},
        {"/a b/c d", "/a b/c d", true},
        {"/", "/", false},
        {"a", "a", false},
        {"", "", false},
        {"\t", "", false},
        {" /a", "/a", false},
        {"/a ", "/a", false},
        {"/a/", "/a", false},
        {"/a/b/", "/a/b", false},
        {"//a", "/a", false},
        {"/a//b", "/a/b", false},
        {"/a/./b", "/a/b", false},
        {"/a/.", "/a", false},
        {"/a/..", "/", false},
        {"/a/b/..", "/a", false},
        {"./a", "a", false},
        {"../a", "../a", false},
        {"..", "..", false},
        {"a/..", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isNormalPath(c.path), c.normal) << '"' << c.path << '"';
        // One column serves both functions, because a key does not fold case and so equals the
        // normal form.
        EXPECT_EQ(pathKey(c.path), c.key) << '"' << c.path << '"';
        EXPECT_EQ(normalizePath(c.path), c.key) << '"' << c.path << '"';
    }
}

// A match must end at a component boundary: "/gamesold/a.sfc" begins with "/games" but goes on
// with "o", so it is outside. A folder counts as inside itself, the root holds absolute paths
// only, and an empty folder key holds nothing, which keeps an unset folder from matching every
// path.
TEST(PathText, IsPathInside) {
    struct Case {
        std::string candidate, folder;
        bool inside;
    } cases[] = {
        {"/games/snes/a.sfc", "/games/", true},
        {"/gamesold/a.sfc", "/games", false},
        {"/games", "/games/", true},
        {"/games/a", "", false},
        {"", "", false},
        {"/Games/a", "/games", false},
        {"/anything/at/all", "/", true},
        {"/", "/", true},
        {"relative/a", "/", false},
        {"relative/a", "relative", true},
    };
    // isPathInside expects keys, not raw paths. pathKey turns "/games/" into "/games", so the
    // slash at the end of a folder in the table makes no difference.
    for (const Case& c : cases)
        EXPECT_EQ(isPathInside(pathKey(c.candidate), pathKey(c.folder)), c.inside)
            << c.candidate << " in " << c.folder;
}

TEST(Files, ExistenceAndSize) {
    TempDir dir;
    writeTestFile(dir.file("a.bin"), "12345");
    EXPECT_TRUE(fileExists(dir.file("a.bin")));
    EXPECT_FALSE(dirExists(dir.file("a.bin")));
    EXPECT_TRUE(dirExists(dir.path()));
    EXPECT_FALSE(fileExists(dir.path()));
    EXPECT_TRUE(pathExists(dir.path()));
    EXPECT_FALSE(pathExists(dir.file("missing")));
    EXPECT_EQ(fileSize(dir.file("a.bin")), 5u);
    // A missing file has no size at all, which a caller can tell from an empty file of size 0.
    EXPECT_EQ(fileSize(dir.file("missing")), std::nullopt);
    EXPECT_TRUE(freeDiskSpace(dir.path()).has_value());
    EXPECT_FALSE(freeDiskSpace(dir.file("missing")).has_value());
}

TEST(Files, ReadFile) {
    TempDir dir;
    // The length is given because the text holds a zero byte; without it the string would end
    // after "a". The line-end bytes show that nothing is translated on the way in.
    const std::string binary("a\0b\xFF\r\n", 6);
    writeTestFile(dir.file("data"), binary);
    writeTestFile(dir.file("empty"), "");

    std::string out = "previous";
    EXPECT_TRUE(readFile(dir.file("data"), out));
    EXPECT_EQ(out, binary);
    // An empty file is a success that must clear what the buffer held, here the bytes of the read
    // before.
    EXPECT_TRUE(readFile(dir.file("empty"), out));
    EXPECT_EQ(out, "");

    out = "previous";
    EXPECT_FALSE(readFile(dir.file("missing"), out));
    EXPECT_FALSE(readFile(dir.path(), out));  // a folder is not a file
    EXPECT_EQ(out, "previous");
}

// A file that delivers fewer bytes than its size says (as one that shrinks while being read)
// is not a success with a cut buffer. Kernel attribute files are such files: their size is a
// page while their text is short.
TEST(Files, ReadFileRejectsAFileShorterThanItsSize) {
    std::string shortFile;
    // Which of these files exist, and what size they report, depends on the kernel, so the first
    // that fits is used.
    for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/enabled",
                                  "/sys/kernel/profiling", "/sys/power/state"}) {
        const auto facts = platform::pathFacts(candidate, true);
        if (!facts || facts->size == 0) continue;
        std::string actual;
        const int fd = ::open(candidate, O_RDONLY);
        if (fd < 0) continue;
        char buffer[8192];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) actual.append(buffer, got);
        ::close(fd);
        // Only a read loop that ended at the end of the file (got is 0) counts; after a read error
        // (-1) the text would be short for another reason. With a size of 4096 and 30 bytes of
        // text the file qualifies.
        if (got == 0 && actual.size() < facts->size) {
            shortFile = candidate;
            break;
        }
    }
    if (shortFile.empty()) GTEST_SKIP() << "no attribute file shorter than its size here";
    std::string out = "previous";
    EXPECT_FALSE(readFile(shortFile, out));
    EXPECT_EQ(out, "previous");
}

// What is not a plain file is refused at once: a FIFO would wait for a writer, a device never ends.
TEST(Files, ReadFileRefusesWhatIsNotAPlainFileWithoutWaiting) {
    TempDir dir;
    test::FifoTrap fifo(dir.file("settings.json"));
    ASSERT_TRUE(fifo.made());
    std::string out = "previous";
    EXPECT_FALSE(readFile(dir.file("settings.json"), out));
    EXPECT_FALSE(fifo.caughtAReader()) << "the read waited on the FIFO";
    // This device never reaches an end of file, so it has to be refused by its type and not by
    // what reading it gives.
    EXPECT_FALSE(readFile("/dev/zero", out));
    EXPECT_EQ(out, "previous");

    // A size limit refuses a larger file before reading it; a file of exactly the limit is read.
    writeTestFile(dir.file("sheet.cue"), "12345");
    EXPECT_FALSE(readFile(dir.file("sheet.cue"), out, 4));
    EXPECT_EQ(out, "previous");
    EXPECT_TRUE(readFile(dir.file("sheet.cue"), out, 5));
    EXPECT_EQ(out, "12345");
}

TEST(Files, WriteFileAtomicCreatesFoldersAndReplaces) {
    TempDir dir;
    // Neither "deep" nor "er" exists yet, so the first write has to create the parent folders
    // itself.
    const std::string target = dir.file("deep/er/settings.json");
    ASSERT_TRUE(writeFileAtomic(target, ""));
    EXPECT_TRUE(fileExists(target));
    EXPECT_EQ(fileSize(target), 0u);
    ASSERT_TRUE(writeFileAtomic(target, "new"));
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_FALSE(pathExists(target + ".tmp"));

    // A temporary file left by a crash neither blocks the write nor leaks into it.
    writeTestFile(target + ".tmp", std::string(1000, 'x'));
    // The leftover holds 1000 bytes and the new text only 11, so reusing the file without cutting
    // it would leave a tail of "x" in the target.
    ASSERT_TRUE(writeFileAtomic(target, "after crash"));
    EXPECT_EQ(contentOf(target), "after crash");
    EXPECT_FALSE(pathExists(target + ".tmp"));
}

TEST(Files, WriteFileAtomicFailsWhileAnotherWriterHoldsTheTemporaryFile) {
    TempDir dir;
    const std::string target = dir.file("settings.json");
    writeTestFile(target, "old");
    const int held = ::open((target + ".tmp").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    // An flock lock belongs to the open file, not to the process, so this one also stands in the
    // way of a second open made by writeFileAtomic in the same test.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::write(held, "partial", 7), 7);

    EXPECT_FALSE(writeFileAtomic(target, "new"));
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_EQ(contentOf(target + ".tmp"), "partial");  // the other writer's file is left alone
    ::close(held);
    // Closing the descriptor gives up the lock, and "partial" is now a mere leftover that the next
    // write may replace. The lock is what tells a live writer's file from one left by a crash.
    EXPECT_TRUE(writeFileAtomic(target, "new"));
    EXPECT_EQ(contentOf(target), "new");
}

TEST(Files, WriteFileAtomicFailureLeavesTargetAndNoTemporaryFile) {
    TempDir dir;
    // The parent is a file: nothing can be created under it.
    writeTestFile(dir.file("plain"), "file");
    EXPECT_FALSE(writeFileAtomic(dir.file("plain/settings.json"), "x"));
    EXPECT_EQ(contentOf(dir.file("plain")), "file");

    // A write that fails part-way (file size limit) in a child process.
    const std::string target = dir.file("big.bin");
    writeTestFile(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit is set in the child so that it does not bind the rest of the tests. The child
    // leaves through _exit, which skips destructors and the test framework's own ending, and
    // reports 0 when the write failed as expected.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are 4096 bytes. Passing it raises SIGXFSZ, which would
        // end the process; with that signal ignored the write returns an error instead, and
        // writeFileAtomic gets to clean up.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool written = writeFileAtomic(target, std::string(100000, 'n'));
        ::_exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read, so that case has to fail here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut write was reported as a success";
    EXPECT_EQ(contentOf(target), "old");
    EXPECT_FALSE(pathExists(target + ".tmp"));
}

// Whatever a crash or another user left at "<file>.tmp" is never written through, and the
// written file keeps the permissions and the link of the one it replaces.
TEST(Files, WriteFileAtomicNeverWritesThroughWhatItFindsAndKeepsModeAndLink) {
    struct Case {
        const char* name;
        // Returns void because the ASSERT macros used inside leave their function with a plain
        // return.
        std::function<void(const TempDir&, const std::string& target)> prepare;
    };
    // Each leftover would do its own harm if the temporary were simply opened for writing: the
    // first link and the second name would overwrite "victim", the link to nowhere would create a
    // file where it points, and the FIFO would make the open wait for a reader.
    const Case leftovers[] = {
        {"link to another file",
         [](const TempDir& dir, const std::string& target) {
             ASSERT_EQ(::symlink(dir.file("victim").c_str(), (target + ".tmp").c_str()), 0);
         }},
        {"link to nowhere",
         [](const TempDir& dir, const std::string& target) {
             ASSERT_EQ(::symlink(dir.file("created-through-link").c_str(), (target + ".tmp").c_str()), 0);
         }},
        {"second name of another file",
         [](const TempDir& dir, const std::string& target) {
             ASSERT_EQ(::link(dir.file("victim").c_str(), (target + ".tmp").c_str()), 0);
         }},
        {"FIFO",
         [](const TempDir&, const std::string& target) { ASSERT_EQ(::mkfifo((target + ".tmp").c_str(), 0644), 0); }},
    };
    for (const Case& c : leftovers) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeTestFile(dir.file("victim"), "victim");
        const std::string target = dir.file("settings.json");
        c.prepare(dir, target);
        EXPECT_TRUE(writeFileAtomic(target, "new"));
        EXPECT_EQ(contentOf(target), "new");
        EXPECT_EQ(contentOf(dir.file("victim")), "victim");
        EXPECT_FALSE(pathExists(dir.file("created-through-link")));
        // Looks at the name itself without following it, so a dangling link still lying there
        // would be noticed.
        EXPECT_FALSE(platform::pathFacts(target + ".tmp", false).has_value());
    }

    // A folder of the temporary's name is the user's: it stays, and the write goes on past it, on
    // each save again.
    {
        TempDir dir;
        const std::string target = dir.file("settings.json");
        writeTestFile(target + ".tmp/kept.txt", "kept");
        // The second round shows that the first save left nothing behind that blocks the next one.
        for (const char* text : {"first", "second"}) {
            std::string why;
            EXPECT_TRUE(writeFileAtomic(target, text, why)) << why;
            EXPECT_EQ(contentOf(target), text);
        }
        EXPECT_EQ(contentOf(target + ".tmp/kept.txt"), "kept");
        EXPECT_FALSE(platform::pathFacts(target + ".tmp-2", false).has_value());
    }

    TempDir dir;
    const std::string target = dir.file("settings.json");
    writeTestFile(target, "old");
    // 0640 differs from the 0644 that a new file gets under a umask of 022, so a mode that was not
    // carried over shows up.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(writeFileAtomic(target, "new"));
    EXPECT_EQ(platform::pathFacts(target, false)->permissions, 0640u);
    // A private file is the user's alone, whatever the one before allowed.
    std::string why;
    ASSERT_TRUE(writePrivateFileAtomic(target, "secret", why)) << why;
    EXPECT_EQ(platform::pathFacts(target, false)->permissions, 0600u);
    // A new file gets what the umask leaves of 0666.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(writeFileAtomic(dir.file("fresh.json"), "x"));
    ::umask(mask);
    EXPECT_EQ(platform::pathFacts(dir.file("fresh.json"), false)->permissions, 0644u);

    // A linked file is replaced where the link leads; the link stays a link.
    writeTestFile(dir.file("dotfiles/settings.json"), "old");
    ASSERT_EQ(::chmod(dir.file("dotfiles/settings.json").c_str(), 0604), 0);
    const std::string linked = dir.file("linked.json");
    ASSERT_EQ(::symlink(dir.file("dotfiles/settings.json").c_str(), linked.c_str()), 0);
    // Renaming onto the link's own name would put a plain file in place of the link, so the write
    // has to find the file behind it first and work there.
    ASSERT_TRUE(writeFileAtomic(linked, "through the link"));
    EXPECT_TRUE(platform::pathFacts(linked, false)->isSymlink);
    EXPECT_EQ(contentOf(dir.file("dotfiles/settings.json")), "through the link");
    EXPECT_EQ(platform::pathFacts(dir.file("dotfiles/settings.json"), false)->permissions, 0604u);
    // A link that leads nowhere is a failure that says so, and the link is left as it was.
    const std::string dangling = dir.file("dangling.json");
    ASSERT_EQ(::symlink(dir.file("gone/settings.json").c_str(), dangling.c_str()), 0);
    EXPECT_FALSE(writeFileAtomic(dangling, "x", why));
    EXPECT_NE(why.find("link"), std::string::npos) << why;
    EXPECT_TRUE(platform::pathFacts(dangling, false)->isSymlink);
}

TEST(Files, ConcurrentWritersNeverInterleave) {
    TempDir dir;
    const std::string target = dir.file("shared.json");
    std::vector<std::string> versions;
    // Each version is one letter repeated 200000 times, so a mixture of two writers or a cut file
    // equals none of the four.
    for (char c : {'a', 'b', 'c', 'd'}) versions.emplace_back(200000, c);
    // The target exists before the threads start, and a rename never leaves a gap, so the reader
    // below may insist that each read succeeds.
    ASSERT_TRUE(writeFileAtomic(target, versions[0]));

    std::atomic<int> running{static_cast<int>(versions.size())};
    std::vector<std::thread> writers;
    for (const std::string& version : versions) {
        writers.emplace_back([&, version] {
            // The result is not checked: a writer that meets another's locked temporary file is
            // refused, which is a proper outcome here.
            for (int i = 0; i < 8; ++i) writeFileAtomic(target, version);
            --running;
        });
    }
    int reads = 0;
    // The second condition makes sure of at least one read even if the writers finish before the
    // loop begins.
    while (running > 0 || reads == 0) {
        std::string seen;
        ASSERT_TRUE(readFile(target, seen));
        EXPECT_NE(std::find(versions.begin(), versions.end(), seen), versions.end())
            << "a reader saw a mixed or partial file of " << seen.size() << " bytes";
        ++reads;
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_NE(std::find(versions.begin(), versions.end(), contentOf(target)), versions.end());
    EXPECT_FALSE(pathExists(target + ".tmp"));
}

TEST(Files, CreateDirectories) {
    TempDir dir;
    EXPECT_TRUE(createDirectories(dir.file("a/b/../c/d")));
    EXPECT_TRUE(dirExists(dir.file("a/c/d")));
    // A folder that is already there counts as success, so callers need not test for it first. A
    // plain file at that path does not, as the check further down shows.
    EXPECT_TRUE(createDirectories(dir.file("a/c/d")));
    EXPECT_FALSE(createDirectories(""));
    EXPECT_FALSE(createDirectories("relative/folder"));
    writeTestFile(dir.file("file"), "x");
    EXPECT_FALSE(createDirectories(dir.file("file")));
    EXPECT_FALSE(createDirectories(dir.file("file/below")));
}

// A folder walk asks NormalEntryPaths instead of isNormalPath for each entry: the two must agree
// on entry names, and for a name holding '/' the fast test may only say no.
TEST(PathText, TheFolderWalksNormalFormTestAgreesWithIsNormalPath) {
    // Each folder ends in '/', as NormalEntryPaths requires. Those not in normal form, such as
    // "/a//" or " /roms/", must give no for whatever name follows.
    const char* folders[] = {"/", "/roms/", "roms/", "/roms/snes/", "//", "/a//", "/./", "/../", "/a/../",
                             " /roms/", "\t/", "/roms /", "x/", "/.../", "/\xC3\x84/"};
    const char* names[] = {"Zelda.sfc", "a", ".", "..", "...", ".hidden", "x..", "", "a ", "a\t", " a", "a/b",
                           "a/", "/a", "\xC3\xB6.sfc", "a\x01", "\x7F"};
    for (const char* folder : folders) {
        const NormalEntryPaths entries(folder);
        for (const std::string name : names) {
            // A name with '/' is expected to give no even where the joined path is normal:
            // "/roms/" with "a/b" passes isNormalPath as "/roms/a/b", yet the entry test refuses
            // it.
            const bool expected = name.find('/') == std::string::npos && isNormalPath(folder + name);
            EXPECT_EQ(entries.isNormal(name), expected) << '"' << folder << "\" + \"" << name << '"';
        }
    }
    // Random folders and names over the characters the rules look at.
    std::mt19937 random(20240611);
    // The last two bytes form one UTF-8 letter but are drawn separately, so broken UTF-8 turns up
    // as well.
    const std::string alphabet = "ab./ \t\x01\xC3\x84";
    auto text = [&](size_t most) {
        // Lengths run from 0 up to and including the limit, so empty names and, once the slash is
        // added, the bare root "/" come up too.
        std::string out(random() % (most + 1), ' ');
        for (char& c : out) c = alphabet[random() % alphabet.size()];
        return out;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string folder = text(6) + "/";
        const std::string name = text(4);
        const bool expected = name.find('/') == std::string::npos && isNormalPath(folder + name);
        // Stops at the first disagreement, where EXPECT could print thousands of them.
        ASSERT_EQ(NormalEntryPaths(folder).isNormal(name), expected) << '"' << folder << "\" + \"" << name << '"';
    }
}

TEST(Files, ListDirectory) {
    TempDir dir;
    writeTestFile(dir.file("Disc 10"), "");
    writeTestFile(dir.file("disc 2"), "");
    writeTestFile(dir.file(".cache"), "");
    ASSERT_TRUE(createDirectories(dir.file("Saves")));
    ASSERT_EQ(::symlink(dir.file("Saves").c_str(), dir.file("Linked").c_str()), 0);

    const std::vector<DirEntry> entries = listDirectory(dir.path());
    const std::vector<std::string> names = namesOf(entries);
    ASSERT_EQ(names.size(), 5u);
    const auto position = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    // Natural order compares 2 with 10 as numbers and sets case aside; by bytes "Disc 10" would
    // come first, both for its capital "D" and for the "1" before the "2".
    EXPECT_LT(position("disc 2"), position("Disc 10"));
    EXPECT_LT(position("Linked"), position("Saves"));
    for (const DirEntry& entry : entries) {
        EXPECT_EQ(entry.path, dir.path() + "/" + entry.name);
        EXPECT_EQ(entry.hidden, entry.name == ".cache") << entry.name;
        // A link to a folder counts as a folder, so isDirectory speaks of what the link leads to.
        EXPECT_EQ(entry.isDirectory, entry.name == "Saves" || entry.name == "Linked") << entry.name;
    }
    EXPECT_TRUE(listDirectory(dir.file("missing")).empty());
    EXPECT_TRUE(listDirectory(dir.file("disc 2")).empty());
}

TEST(Files, RemoveTree) {
    TempDir dir;
    const std::string tree = dir.file("tree");
    writeTestFile(tree + "/read-only.txt", "x");
    writeTestFile(tree + "/locked/inner.txt", "x");
    ASSERT_EQ(::chmod((tree + "/read-only.txt").c_str(), 0444), 0);
    // Without write permission on a folder an ordinary user cannot remove what is in it, so
    // removeTree has to change the mode before it can empty "locked". The read-only file is no
    // such obstacle, since deleting depends on the folder.
    ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0555), 0);
    // Links inside the tree lead outside it; what they point at must survive.
    writeTestFile(dir.file("outside/keep.txt"), "keep");
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), (tree + "/folder-link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("outside/keep.txt").c_str(), (tree + "/file-link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), (tree + "/dangling").c_str()), 0);

    EXPECT_TRUE(removeTree(tree));
    EXPECT_FALSE(pathExists(tree));
    EXPECT_EQ(contentOf(dir.file("outside/keep.txt")), "keep");

    // A link given as the path itself goes as a link.
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("top-link").c_str()), 0);
    EXPECT_TRUE(removeTree(dir.file("top-link")));
    EXPECT_TRUE(fileExists(dir.file("outside/keep.txt")));

    writeTestFile(dir.file("single"), "x");
    EXPECT_TRUE(removeTree(dir.file("single")));
    EXPECT_FALSE(pathExists(dir.file("single")));
    // With nothing to remove the result is false, so false alone does not mean that something is
    // still there.
    EXPECT_FALSE(removeTree(dir.file("missing")));
}

TEST(Machine, Facts) {
    EXPECT_TRUE(dirExists(exeDirectory()));
    EXPECT_TRUE(startsWith(exeDirectory(), "/"));
    EXPECT_FALSE(userName().empty());
    EXPECT_FALSE(computerName().empty());

    const char* saved = getenv("TMPDIR");
    // Copied at once, because the setenv call below may invalidate the pointer that getenv
    // returned.
    const std::string previous = saved ? saved : "";
    // The folder is not created here: tempDirectory takes the variable's text, less the slashes at
    // its end. It reads the variable anew on each call, or the "/tmp" check below would still see
    // this value.
    setenv("TMPDIR", "/var/tmp/quarn//", 1);
    EXPECT_EQ(tempDirectory(), "/var/tmp/quarn");
    unsetenv("TMPDIR");
    EXPECT_EQ(tempDirectory(), "/tmp");
    if (saved) setenv("TMPDIR", previous.c_str(), 1);
}

TEST(DataFolder, HonoursQuarnDataDir) {
    const char* configured = getenv("QUARN_DATA_DIR");
    ASSERT_NE(configured, nullptr);
    EXPECT_EQ(dataFolder(), configured);
    EXPECT_TRUE(dirExists(dataFolder()));
    EXPECT_EQ(coversFolder(), joinPath(configured, "covers"));
    EXPECT_TRUE(dirExists(coversFolder()));

    std::vector<std::thread> callers;
    // Sized before the threads start, so each one writes its own element without a lock and the
    // vector never moves; the results are read only after the joins.
    std::vector<std::string> seen(4);
    for (size_t i = 0; i < seen.size(); ++i) callers.emplace_back([&, i] { seen[i] = dataFolder(); });
    for (std::thread& caller : callers) caller.join();
    for (const std::string& folder : seen) EXPECT_EQ(folder, configured);
}

}  // namespace
}  // namespace qn
