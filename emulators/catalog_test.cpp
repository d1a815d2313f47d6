/*
 * Feeds the catalog loader JSON built in place, then checks the built-in resource as data. The
 * cases pin down two kinds of failure: text that does not parse leaves no entries, while a row of
 * the wrong shape ends the load and keeps the rows before it. Rows are made as plain text, so a
 * case can also hold malformed JSON. The resource tests go through the same loader and check
 * order, grouping and a few rows in full.
 */
#include "emulators/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qn {
namespace {

// One row with every key; `extra` replaces or adds keys (raw JSON members, comma-separated).
std::string row(int id, const std::string& extra = "") {
    // Replacing works by position: extra goes after the defaults, so a row given its own platforms
    // holds that key twice, and the cases below count on the parser keeping the later value.
    std::string text = "{\"catalogId\": " + std::to_string(id) +
                       ", \"emulatorId\": \"emu\", \"emulatorName\": \"Emu\", \"website\": \"https://emu.example\","
                       " \"profileName\": \"Default\", \"startupArguments\": \"\\\"{ImagePath}\\\"\","
                       " \"platforms\": [\"3do\"], \"imageExtensions\": [\"iso\"],"
                       " \"startupExecutableHint\": \"^emu\\\\.exe$\"";
    if (!extra.empty()) text += ", " + extra;
    return text + "}";
}

// A row built from only the given members.
std::string bare(const std::string& members) { return "{" + members + "}"; }

std::vector<int32_t> ids(const std::vector<CatalogEntry>& catalog) {
    std::vector<int32_t> out;
    for (const CatalogEntry& e : catalog) out.push_back(e.catalogId);
    return out;
}

TEST(CatalogLoader, TypeRulesAndFailures) {
    // One load. expectedIds is what the catalog must hold afterwards, also when fails is set,
    // because a failed load can leave earlier rows behind.
    struct Case {
        const char* what;
        std::string json;
        std::vector<int32_t> expectedIds;
        bool fails;
    };
    // The brackets are not closed, so this is a syntax error as well as a depth test: a parser
    // that recursed per level would need 200000 nested calls.
    std::string deep(200000, '[');
    // The ids of a failing case show where the load stopped. When row 1 of 0, 1, 2 has platforms
    // as a string, the result is {0}: row 1 is dropped and row 2 is not reached. A syntax error or
    // bad UTF-8 after a good row gives {}, since the text must parse as a whole. Cut to 32 bits,
    // 4294967296 (2^32) would become 0 and 18446744073709551615 (2^64 - 1) would become -1, so
    // both must fail rather than pass for another id.
    const std::vector<Case> cases = {
        {"two rows", "[" + row(0) + "," + row(5) + "]", {0, 5}, false},
        {"empty array", "[]", {}, false},
        {"syntax error at the end keeps nothing", "[" + row(0) + "," + row(1) + ",", {}, true},
        {"comments are not JSON", "[" + row(0) + " /* note */]", {}, true},
        {"empty text", "", {}, true},
        {"platforms as a string stops at that row",
         "[" + row(0) + "," + row(1, "\"platforms\": \"3do\"") + "," + row(2) + "]", {0}, true},
        {"platforms element not a string", "[" + row(0) + "," + row(1, "\"platforms\": [\"3do\", 4]") + "]", {0}, true},
        {"imageExtensions as an object", "[" + row(3, "\"imageExtensions\": {}") + "]", {}, true},
        {"emulatorName as a number", "[" + row(0) + "," + row(1, "\"emulatorName\": 7") + "]", {0}, true},
        {"profileName null", "[" + row(1, "\"profileName\": null") + "]", {}, true},
        {"catalogId as a string", "[" + row(0) + "," + bare("\"catalogId\": \"1\"") + "]", {0}, true},
        {"catalogId null", "[" + bare("\"catalogId\": null") + "]", {}, true},
        {"catalogId array", "[" + bare("\"catalogId\": [1]") + "]", {}, true},
        {"missing catalogId reads 0", "[" + bare("\"emulatorId\": \"x\"") + "]", {0}, false},
        {"fraction truncates", "[" + bare("\"catalogId\": 2.9") + "," + bare("\"catalogId\": -2.9") + "]", {2, -2}, false},
        {"booleans read 0 and 1", "[" + bare("\"catalogId\": true") + "," + bare("\"catalogId\": false") + "]", {1, 0}, false},
        {"negative and extreme ids", "[" + bare("\"catalogId\": -2147483648") + "," + bare("\"catalogId\": 2147483647") + "]",
         {INT32_MIN, INT32_MAX}, false},
        {"huge float id fails instead of wrapping", "[" + row(0) + "," + bare("\"catalogId\": 1e300") + "]", {0}, true},
        {"id beyond 32 bits fails", "[" + bare("\"catalogId\": 4294967296") + "]", {}, true},
        {"id beyond 64 bits fails", "[" + bare("\"catalogId\": 18446744073709551615") + "]", {}, true},
        {"null website and hint read empty", "[" + row(4, "\"website\": null, \"startupExecutableHint\": null") + "]", {4}, false},
        {"numeric website reads empty", "[" + row(4, "\"website\": 12, \"startupExecutableHint\": []") + "]", {4}, false},
        {"other keys are ignored", "[" + row(6, "\"notes\": {\"a\": [1, 2]}") + "]", {6}, false},
        {"element that is not an object", "[" + row(0) + ", 7, " + row(2) + "]", {0}, true},
        {"object top level walks member values in key order",
         "{\"b\": " + row(9) + ", \"a\": " + row(8) + "}", {8, 9}, false},
        {"null top level has no elements", "null", {}, false},
        {"a number top level fails as one element", "42", {}, true},
        {"a string top level fails as one element", "\"rows\"", {}, true},
        {"invalid UTF-8 in a string", "[" + row(0) + "," + bare("\"emulatorName\": \"\xff\"") + "]", {}, true},
        {"very deep nesting fails without a crash", deep, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CatalogEntry> catalog;
        std::string why;
        EXPECT_EQ(catalog::loadFromJson(catalog, c.json, why), !c.fails) << why;
        EXPECT_EQ(ids(catalog), c.expectedIds);
        EXPECT_EQ(!why.empty(), c.fails) << why;
    }
}

// The second row covers the optional texts: its website is null and its startupExecutableHint is
// absent, and both must read as empty strings without failing the load.
TEST(CatalogLoader, ReadsEveryField) {
    // The raw literal leaves the escapes to the JSON parser: a doubled backslash in the pattern
    // loads as one, and a backslash before a quote disappears.
    const std::string json = R"([
 {"catalogId": 510, "emulatorId": "ares", "emulatorName": "ares", "website": "https://ares.example",
  "profileName": "Sega - Mega 32X", "startupArguments": "--system \"Mega 32X\" \"{ImagePath}\" --fullscreen",
  "platforms": ["sega_32x"], "imageExtensions": ["zip", "32X"], "startupExecutableHint": "^ares\\.exe$"},
 {"catalogId": 461, "emulatorId": "scummvm", "emulatorName": "ScummVM", "profileName": "Default",
  "startupArguments": "-f {ImageName}", "platforms": ["pc_dos", "pc_windows"], "imageExtensions": [],
  "website": null}
])";
    std::vector<CatalogEntry> catalog;
    std::string why;
    ASSERT_TRUE(catalog::loadFromJson(catalog, json, why)) << why;
    ASSERT_EQ(catalog.size(), 2u);
    const CatalogEntry& ares = catalog[0];
    EXPECT_EQ(ares.emulatorId, "ares");
    EXPECT_EQ(ares.website, "https://ares.example");
    EXPECT_EQ(ares.startupArguments, "--system \"Mega 32X\" \"{ImagePath}\" --fullscreen");
    EXPECT_EQ(ares.platforms, std::vector<std::string>{"sega_32x"});
    EXPECT_EQ(ares.startupExecutableHint, "^ares\\.exe$");
    EXPECT_EQ(catalog::joinImageExtensions(ares), "zip,32X");
    EXPECT_EQ(ares.displayName(), "ares \xE2\x80\x94 Sega - Mega 32X");

    const CatalogEntry& scumm = catalog[1];
    EXPECT_EQ(scumm.website, "");
    EXPECT_EQ(scumm.startupExecutableHint, "");
    EXPECT_EQ(catalog::joinImageExtensions(scumm), "");
    EXPECT_EQ((scumm.platforms), (std::vector<std::string>{"pc_dos", "pc_windows"}));

    // Compares addresses: the result points into the vector passed in, so reallocating or
    // destroying that vector invalidates it.
    EXPECT_EQ(catalog::findById(catalog, 461), &catalog[1]);
    EXPECT_EQ(catalog::findById(catalog, 559), nullptr);
}

// Both load functions must replace what the list holds. Appending would double the size on the
// second load and add the one-row lists to the built-in rows.
TEST(CatalogLoader, LoadingTwiceReplacesTheList) {
    std::vector<CatalogEntry> catalog;
    catalog::load(catalog);
    const size_t first = catalog.size();
    catalog::load(catalog);
    EXPECT_EQ(catalog.size(), first);
    std::string why;
    catalog::loadFromJson(catalog, "[" + row(1) + "]", why);
    catalog::loadFromJson(catalog, "[" + row(1) + "]", why);
    EXPECT_EQ(catalog.size(), 1u);
}

// The loader accepts repeated ids, so the lookup needs a rule for them. Only the address can show
// that the earlier row wins, as the contents are equal.
TEST(CatalogLoader, FindByIdTakesTheFirstOfEqualIds) {
    std::vector<CatalogEntry> catalog;
    std::string why;
    ASSERT_TRUE(catalog::loadFromJson(catalog, "[" + row(3) + "," + row(3) + "]", why)) << why;
    EXPECT_EQ(catalog::findById(catalog, 3), &catalog[0]);
}

// The built-in resource loads whole and keeps the format's promises.
TEST(CatalogResource, LoadsWholeAndKeepsItsPromises) {
    std::vector<CatalogEntry> catalog;
    std::string why;
    ASSERT_TRUE(catalog::loadFromJson(catalog, catalog::resourceText(), why)) << why;
    ASSERT_FALSE(catalog.empty());
    EXPECT_EQ(catalog.front().catalogId, 0);
    // 560 is checked below as present, so the ids have a gap here and cannot serve as indexes into
    // the list.
    EXPECT_EQ(catalog::findById(catalog, 559), nullptr);

    // The programs whose run of rows has ended, and the one still running. For the order A, A, B,
    // A the step to B files A as finished, and the last A then finds itself in the set and fails.
    std::set<std::string> finishedPrograms;
    std::string currentProgram;
    for (size_t i = 0; i < catalog.size(); ++i) {
        const CatalogEntry& e = catalog[i];
        SCOPED_TRACE(e.displayName());
        if (i > 0) {
            // Strictly ascending ids also rule out duplicates, which the loader itself lets
            // through.
            EXPECT_LT(catalog[i - 1].catalogId, e.catalogId);
        }
        EXPECT_FALSE(e.emulatorId.empty());
        EXPECT_FALSE(e.profileName.empty());
        EXPECT_FALSE(e.startupArguments.empty());
        EXPECT_FALSE(e.platforms.empty());
        if (e.emulatorId != currentProgram) {  // rows of one program are contiguous
            EXPECT_EQ(finishedPrograms.count(e.emulatorId), 0u);
            finishedPrograms.insert(currentProgram);
            currentProgram = e.emulatorId;
        }
        if (e.emulatorId == "retroarch") {
            // rfind with position 0 can match only at the start, which makes this a prefix check.
            // The next line looks for the Windows library suffix with its closing quote.
            EXPECT_EQ(e.startupArguments.rfind("-L \"cores/", 0), 0u);
            EXPECT_NE(e.startupArguments.find("_libretro.dll\""), std::string::npos);
        }
    }

    struct Telling {
        int32_t id;
        const char* label;
        const char* arguments;
        const char* extensions;
        const char* hint;
    };
    // The rows differ in shape: 85 uses {ImageNameNoExt}, 461 has no extensions, 560 has no hint,
    // and 510 must keep the capital X of 32X.
    const Telling telling[] = {
        {0, "4DO \xE2\x80\x94 Default", "-StartLoadFile \"{ImagePath}\" --StartFullScreen", "cue,bin,iso", "^4do\\.exe$"},
        {57, "Dolphin \xE2\x80\x94 Nintendo GameCube", "--exec=\"{ImagePath}\" --batch",
         "elf,dol,gcm,tgc,ciso,gcz,iso,wad,dff,rvz,m3u", "^Dolphin\\.exe$"},
        {85, "MAME \xE2\x80\x94 Default", "{ImageNameNoExt}", "zip", "^mame\\.exe$"},
        {299, "RetroArch \xE2\x80\x94 4DO", "-L \"cores/4do_libretro.dll\" \"{ImagePath}\"", "7z,bin,chd,cue,iso,zip",
         "^retroarch\\.exe$"},
        {461, "ScummVM \xE2\x80\x94 Default", "-f {ImageName}", "", "^scummvm\\.exe$"},
        {510, "ares \xE2\x80\x94 Sega - Mega 32X", "--system \"Mega 32X\" \"{ImagePath}\" --fullscreen", "zip,32X",
         "^ares\\.exe$"},
        {560, "PPSSPPSDL \xE2\x80\x94 Default", "\"{ImagePath}\" --pause-menu-exit --fullscreen", "iso,cso,pbp,chd", ""},
    };
    for (const Telling& t : telling) {
        const CatalogEntry* e = catalog::findById(catalog, t.id);
        ASSERT_NE(e, nullptr) << t.id;
        EXPECT_EQ(e->displayName(), t.label);
        EXPECT_EQ(e->startupArguments, t.arguments);
        EXPECT_EQ(catalog::joinImageExtensions(*e), t.extensions);
        EXPECT_EQ(e->startupExecutableHint, t.hint);
    }
}

TEST(CatalogResource, StartUpLoadFillsTheProcessWideList) {
    // entries() must hand out the same list on each call, or the rows loaded here would not show
    // up in the checks below.
    catalog::load(catalog::entries());
    EXPECT_FALSE(catalog::entries().empty());
    EXPECT_EQ(catalog::findById(catalog::entries(), 299)->displayName(), "RetroArch \xE2\x80\x94 4DO");
}

}  // namespace
}  // namespace qn
