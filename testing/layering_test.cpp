// The code keeps to its layers: the README's table places every source folder, no file includes a
// header of a layer above its own nor of a folder of its own layer its row does not list, and no
// target links a target of a layer above its own.
#include "testing/layering.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"

namespace qn::test {
namespace {

// A file that cannot be opened gives an empty string, so the callers have to notice the missing
// text themselves.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. On failure it
// returns no layers, and the callers stop on that; going on would report every folder as unplaced.
std::vector<Layer> projectLayers() {
    std::string error;
    const auto layers = parseLayers(readFile(std::string(QUARN_SOURCE_DIR) + "/README.md"), error);
    EXPECT_TRUE(layers) << error;
    return layers.value_or(std::vector<Layer>());
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(Layering, NoFileIncludesAHeaderOfALayerAboveItsOwn) {
    const std::vector<Layer> layers = projectLayers();
    ASSERT_FALSE(layers.empty());
    // Runs on the real source tree, so a new folder missing from the README's table fails here as
    // well as a wrong include.
    const std::vector<std::string> problems = checkIncludes(QUARN_SOURCE_DIR, layers);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

// Ends each loop with an empty line, so that neighbouring loops can be told apart in the failure
// text.
std::string joinedLoops(const std::vector<std::vector<std::string>>& loops) {
    std::string out;
    for (const std::vector<std::string>& loop : loops) out += joined(loop) + "\n";
    return out;
}

TEST(Layering, NoProductFilesIncludeOneAnotherRound) {
    const std::vector<std::vector<std::string>> loops = includeLoops(QUARN_SOURCE_DIR);
    EXPECT_TRUE(loops.empty()) << loops.size() << " include loops, each of the files that include one another round "
                               << "(a header and its source count as one):\n"
                               << joinedLoops(loops);
}

TEST(Layering, NoTargetLinksATargetOfALayerAboveItsOwn) {
    const std::vector<Layer> layers = projectLayers();
    ASSERT_FALSE(layers.empty());
    const std::string targets = readFile(QUARN_LAYERING_TARGETS);
    // An empty or missing targets file would give checkLinks nothing to complain about, and the
    // test would pass without checking a single link. Looking for one known target, with its tab,
    // rules that out.
    ASSERT_NE(targets.find("qn_platform\t"), std::string::npos) << "the build wrote no targets file";
    const std::vector<std::string> problems = checkLinks(targets, layers);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

const char* kReadme =
    "# Project\n\n## How the code is laid out\n\nLowest first.\n\n"
    "| Layer | Folders |\n|---|---|\n"
    "| base | `base/`, `os/**` | `base/` |\n"
    "| middle | `mid/` (with a note) |\n"
    "| top | `top/` |\n"
    "| top | `bench/` |\n\n"
    "## Next section\n\n| not | `a layer/` |\n";

TEST(Layering, ReadsTheLayersLowestFirst) {
    std::string error;
    const auto layers = parseLayers(kReadme, error);
    ASSERT_TRUE(layers) << error;
    // Four rows make three layers, because the two "top" rows stand together and are merged.
    ASSERT_EQ(layers->size(), 3u);
    EXPECT_EQ((*layers)[0].name, "base");
    EXPECT_EQ((*layers)[1].folders, std::vector<std::string>{"mid/"});
    struct Case {
        const char* folder;
        int layer;
    };
    const Case cases[] = {{"base/", 0},     {"os/", -1},     {"os/x11/", 0}, {"os/x11/deep/", 0},
                          {"mid/", 1},      {"mid/sub/", -1}, {"top/", 2},    {"bench/", 2},
                          {"a layer/", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(layerOf(*layers, c.folder), c.layer) << c.folder;
}

TEST(Layering, ATableItCannotReadIsAnError) {
    // In order: no section at all, a row with no folder in backticks, a folder without its
    // trailing slash, a row without a name, and a peer that belongs to a lower layer.
    const char* cases[] = {
        "# Project\n\nNo table.\n",
        "## How the code is laid out\n\n| Layer | Folders |\n|---|---|\n| base | nothing quoted |\n",
        "## How the code is laid out\n\n| Layer | Folders |\n|---|---|\n| base | `base` |\n",
        "## How the code is laid out\n\n| Layer | Folders |\n|---|---|\n|  | `base/` |\n",
        ("## How the code is laid out\n\n| Layer | Folders | Peers |\n|---|---|---|\n| base | `base/` | |\n"
         "| top | `top/` | `base/` |\n"),
    };
    for (const char* readme : cases) {
        std::string error;
        EXPECT_FALSE(parseLayers(readme, error)) << readme;
        // The caller shows this text as the reason, so a failure that leaves it empty counts as an
        // error too.
        EXPECT_FALSE(error.empty()) << readme;
    }
}

// Builds a small tree on disk, because checkIncludes looks up whether an included header exists
// under the root.
TEST(Layering, NamesFileAndLineOfAnIncludeFromAboveAndEveryUnplacedFolder) {
    TempDir root;
    writeTestFile(root.file("base/a.h"), "#pragma once\n");
    // Both folders are in the layer "base", and their shared row lists `base/` as a peer, so this
    // include is allowed.
    writeTestFile(root.file("os/x11/window.cpp"), "#include \"base/a.h\"\n");
    writeTestFile(root.file("mid/b.h"), "#pragma once\n#include \"base/a.h\"\n");
    // The third line has odd spacing and a trailing comment and must still be found under its
    // right number. not_ours.h does not exist under the root and is passed over.
    writeTestFile(root.file("mid/b.cpp"),
                  "#include \"mid/b.h\"\n#include <vector>\n  #  include \"top/c.h\"  // from above\n"
                  "#include \"not_ours.h\"\n");
    // Both includes point to lower layers, so no message is expected for this file.
    writeTestFile(root.file("top/c.h"), "#include \"mid/b.h\"\n#include \"os/x11/window.cpp\"\n");
    writeTestFile(root.file("base/a_test.cpp"), "#include \"top/c.h\"\n");
    writeTestFile(root.file("extra/z.cpp"), "#include \"top/c.h\"\n");
    writeTestFile(root.file("extra/notes.txt"), "not a source\n");
    // The cache file marks build/ as a build tree and the leading dot hides .git/. Their sources
    // include a header that does exist, so if either folder were read, an extra message would
    // appear.
    writeTestFile(root.file("build/CMakeCache.txt"), "");
    writeTestFile(root.file("build/generated.cpp"), "#include \"top/c.h\"\n");
    writeTestFile(root.file(".git/hook.cpp"), "#include \"top/c.h\"\n");
    std::string error;
    const auto layers = parseLayers(kReadme, error);
    ASSERT_TRUE(layers) << error;
    // Sorted by file, which puts extra/z.cpp between base/ and mid/. It yields the message for its
    // folder, and its own include is not reported.
    const std::vector<std::string> expected = {
        "base/a_test.cpp:1: includes top/c.h (top), a layer above its own (base)",
        "extra/: no layer places this folder; place it in the table under \"How the code is laid out\" in "
        "README.md",
        "mid/b.cpp:3: includes top/c.h (top), a layer above its own (middle)",
    };
    EXPECT_EQ(checkIncludes(root.path(), *layers), expected);
}

// A loop closes through a header's own source as well as through headers; tests and their
// support stand outside the product, and a chain without a way back is no loop.
TEST(Layering, FindsTheLoopsBetweenProductFilesAHeaderAndItsSourceAsOne) {
    TempDir root;
    // record.h does not include rules.h; record.cpp does, and rules.h includes record.h, so that
    // loop exists only when header and source are one. In the same way three.cpp leads back to
    // one.h. The files under c/test_support/ and testing/ must stay out of the graph.
    const struct {
        const char* file;
        const char* text;
    } files[] = {
        {"a/record.h", "#pragma once\n#include \"a/callbacks.h\"\n"},
        {"a/record.cpp", "#include \"a/record.h\"\n#include \"a/rules.h\"\n"},
        {"a/rules.h", "#pragma once\n#include \"a/record.h\"\n"},
        {"a/callbacks.h", "#pragma once\n"},
        {"b/one.h", "#pragma once\n#include \"b/two.h\"\n"},
        {"b/two.h", "#pragma once\n#include \"b/three.h\"\n"},
        {"b/three.h", "#pragma once\n"},
        {"b/three.cpp", "#include \"b/three.h\"\n#include \"b/one.h\"\n"},
        {"c/chain.h", "#pragma once\n#include \"a/callbacks.h\"\n"},
        {"c/chain_test.cpp", "#include \"c/chain.h\"\n#include \"c/test_support/fake.h\"\n"},
        {"c/test_support/fake.h", "#pragma once\n#include \"c/chain.h\"\n"},
        {"c/test_support/fake.cpp", "#include \"c/test_support/fake.h\"\n#include \"c/chain.h\"\n"},
        {"testing/tool.h", "#pragma once\n#include \"testing/tool.h\"\n"},
    };
    for (const auto& file : files) writeTestFile(root.file(file.file), file.text);
    // The names in a loop are sorted, not in include order: one.h includes two.h, yet three.h
    // comes between them here.
    const std::vector<std::vector<std::string>> expected = {
        {"a/record.h", "a/rules.h"},
        {"b/one.h", "b/three.h", "b/two.h"},
    };
    EXPECT_EQ(includeLoops(root.path()), expected);
}

TEST(Layering, AFolderIncludesOnlyTheFoldersOfItsLayerItsRowLists) {
    // A table with one folder per row, so that each has peers of its own. The `pages/` row leaves
    // out the third cell while others leave it blank, and both must mean no peers. The word
    // "(hosted)" checks that notes beside the peers are ignored.
    const char* readme =
        "## How the code is laid out\n\n| Layer | Folder | Also includes, in its layer |\n|---|---|---|\n"
        "| base | `base/` | |\n"
        "| base | `os/**` | |\n"
        "| screens | `lib/ui/` | `pages/`, `plugins/**` (hosted) |\n"
        "| screens | `lib/ui/test_support/` | |\n"
        "| screens | `lib/ui/live/` | `lib/ui/test_support/` |\n"
        "| screens | `pages/` |\n"
        "| screens | `plugins/**` | |\n"
        "| screens | `tab/` | |\n";
    std::string error;
    const auto layers = parseLayers(readme, error);
    ASSERT_TRUE(layers) << error;
    struct Case {
        const char* file;
        const char* header;
        const char* problem;  // after "file:7: includes header (", or "" when allowed
    };
    // Permission goes one way: lib/ui/ may include pages/, but pages/ may not include lib/ui/. It
    // is not inherited either, so lib/ui/test_support/ may not use the peers of lib/ui/.
    // lib/ui/live/ has to list lib/ui/test_support/, since neither folder holds the other. The
    // file in unplaced/ gives no message because includeProblem leaves such folders to
    // checkIncludes.
    const Case cases[] = {
        {"tab/a.cpp", "tab/b.h", ""},
        {"tab/a.cpp", "base/x.h", ""},
        {"lib/ui/a.cpp", "pages/p.h", ""},
        {"lib/ui/a.cpp", "plugins/one/p.h", ""},
        {"lib/ui/a_test.cpp", "lib/ui/test_support/f.h", ""},
        {"lib/ui/test_support/f.h", "lib/ui/a.h", ""},
        {"lib/ui/live/t.cpp", "lib/ui/test_support/f.h", ""},
        {"os/x11/w.cpp", "os/wayland/w.h", ""},
        {"unplaced/a.cpp", "tab/b.h", ""},
        {"tab/a.cpp", "lib/ui/a.h", "lib/ui/, screens), a folder of its own layer that the row of `tab/` does not list"},
        {"pages/p.cpp", "lib/ui/a.h", "lib/ui/, screens), a folder of its own layer that the row of `pages/` does not list"},
        {"lib/ui/test_support/f.h", "pages/p.h",
         "pages/, screens), a folder of its own layer that the row of `lib/ui/test_support/` does not list"},
        {"plugins/one/p.cpp", "tab/b.h",
         "tab/, screens), a folder of its own layer that the row of `plugins/**` does not list"},
        {"base/x.cpp", "tab/b.h", "screens), a layer above its own (base)"},
    };
    for (const Case& c : cases) {
        const auto problem = includeProblem(*layers, c.file, 7, c.header);
        // An allowed include is expected as "", which value_or also gives for no problem, so one
        // comparison serves both kinds of case.
        const std::string expected =
            *c.problem ? std::string(c.file) + ":7: includes " + c.header + " (" + c.problem : "";
        EXPECT_EQ(problem.value_or(""), expected) << c.file << " -> " << c.header;
    }
}

TEST(Layering, NamesATargetThatLinksAboveItsLayer) {
    std::string error;
    const auto layers = parseLayers(kReadme, error);
    ASSERT_TRUE(layers) << error;
    // qn_mid comes before the qn_top it links, so the targets must all be read before they are
    // checked. The two names with "::" are not targets of the list and have to be skipped.
    const std::string targets =
        "qn_base\tbase/\tPkgConfig::X11;Threads::Threads\n"
        "qn_os_x11\tos/x11/\tqn_base\n"
        "qn_mid\tmid/\tqn_base;qn_top\n"
        "qn_mid_tests\tmid/\tqn_mid;qn_top\n"
        "qn_top\ttop/\tqn_mid;qn_base\n"
        "qn_extra\textra/\tqn_base\n";
    // In order of target name, although qn_extra is the last line of the input. qn_mid_tests is
    // listed because test targets are held to the layers like the others, and its link to qn_mid
    // passes as both are in one layer.
    const std::vector<std::string> expected = {
        "extra/: no layer places this folder; place it in the table under \"How the code is laid out\" in "
        "README.md (target qn_extra)",
        "target qn_mid (mid/, middle) links qn_top (top/, top), a layer above its own",
        "target qn_mid_tests (mid/, middle) links qn_top (top/, top), a layer above its own",
    };
    EXPECT_EQ(checkLinks(targets, *layers), expected);
}

}  // namespace
}  // namespace qn::test
