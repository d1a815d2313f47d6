/*
 * Runs exports and imports through files in the fixture's directory, then compares the file's
 * text, the store's emulators, the conflict queue and the tab's result line. Most tests configure
 * emulators, import a JSON text and look at what was added and what was queued. The later ones
 * also drive the conflict window's actions, which work on the front of that queue and set the
 * final result line once it is empty. Tests that hold the store's lock call functions that take it
 * again, so the mutex has to allow a second lock by the same thread.
 */
#include "emulators/tab/emulator_import_export.h"

#include <gtest/gtest.h>

#include "emulators/tab/import_conflict_window.h"
#include "emulators/tab/test_support/tab_fixture.h"
#include "foundation/paths.h"

namespace qn {
namespace {

class ImportExport : public test::TabFixture {
protected:
    // An emulator with a launch template of its own when it has none.
    Emulator& configured(Emulator emulator) {
        if (emulator.launchArgumentTemplate.empty()) {
            emulator.launchArgumentTemplate = "-L \"cores/x.so\" \"{ImagePath}\"";
        }
        return addEmulator(emulator);
    }

    // Reads the text back from disk, so a comparison covers the written file and not just the JSON
    // builder. Each call replaces the result line, so a test must check an import's line before it
    // calls this.
    std::string exported() {
        const std::string path = dir.file("out/ConfiguredEmulators.json");
        EXPECT_TRUE(exportConfiguredEmulatorsTo(path));
        std::string text;
        EXPECT_TRUE(readFile(path, text));
        return text;
    }

    // Goes through a file instead of the parser alone, so the size limit and the result line are
    // exercised too.
    void importText(const std::string& text) {
        const std::string path = dir.file("in.json");
        test::writeTestFile(path, text);
        importConfiguredEmulatorsFrom(path);
    }

    // The record is one static object that a reset assigns into, so this reference stays valid.
    EmulatorsTabState& state = emulatorsTabState();
};

TEST_F(ImportExport, ExportWritesSortedObjectsWithTheirKeysInByteOrder) {
    StoreLock lock(store.mutex);
    EXPECT_EQ(exported(), "[]");
    EXPECT_EQ(state.statusText, "Exported 0 configured emulators.");

    // Added first but expected second: lower-cased, "apple" sorts before "banana", while plain
    // byte order would put the capital B first.
    configured({.id = "b", .name = "Banana", .supportedFileTypesCSV = "iso, bin", .coverAspectRatioRaw = "8:7",
                .screenScraperSystemId = 57});
    // The cover preference and the link group must not appear in the file, and the two bytes of
    // the accented letter must come out unescaped.
    configured({.id = "a", .name = "apple \xC3\xA9", .preferScreenScraperCovers = true, .linkGroupIDString = "g"});
    // Apple has no platform and no file types, so those keys are missing instead of being null or
    // empty. Its cover shape was not set either, yet the default "2:3" is written.
    EXPECT_EQ(exported(),
              "[\n"
              "  {\n"
              "    \"coverAspectRatioRaw\": \"2:3\",\n"
              "    \"executablePath\": \"/opt/a/a\",\n"
              "    \"launchArgumentTemplate\": \"-L \\\"cores/x.so\\\" \\\"{ImagePath}\\\"\",\n"
              "    \"name\": \"apple \xC3\xA9\"\n"
              "  },\n"
              "  {\n"
              "    \"coverAspectRatioRaw\": \"8:7\",\n"
              "    \"executablePath\": \"/opt/b/b\",\n"
              "    \"launchArgumentTemplate\": \"-L \\\"cores/x.so\\\" \\\"{ImagePath}\\\"\",\n"
              "    \"name\": \"Banana\",\n"
              "    \"screenScraperSystemId\": 57,\n"
              "    \"supportedFileTypesCSV\": \"iso, bin\"\n"
              "  }\n"
              "]");
    EXPECT_EQ(state.statusText, "Exported 2 configured emulators.");

    // Directories cannot be created under /proc, even by root, so this write fails for whichever
    // user runs the test.
    EXPECT_FALSE(exportConfiguredEmulatorsTo("/proc/no/such/ConfiguredEmulators.json"));
    EXPECT_EQ(state.statusText, "Export failed: could not write the file.");
}

TEST_F(ImportExport, ExportThenImportIntoAnEmptyLibraryThenExportGivesTheSameFile) {
    StoreLock lock(store.mutex);
    // The placeholders and quotes in the template must survive as text. The folder priority is set
    // here to show below that it does not travel with the file.
    configured({.id = "a",
                .name = "Alpha",
                .launchArgumentTemplate = "-c %HOME%/.config/x \"{ImagePath}\" --user {user_name}",
                .supportedFileTypesCSV = "iso, cue",
                .prioritizeGameFolders = true,
                .coverAspectRatioRaw = "8:7",
                .screenScraperSystemId = 57});
    configured({.id = "b", .name = "beta"});
    configured({.id = "c", .name = "Gamma \xE2\x80\x94 Core", .supportedFileTypesCSV = "zip",
                .coverAspectRatioRaw = "3:5", .screenScraperSystemId = 12});
    const std::string first = exported();

    // Opens a new database so that no name is taken; against the old store the three emulators
    // would all become conflicts.
    store.close();
    std::string error;
    ASSERT_TRUE(store.open(dir.file("Empty.db"), error)) << error;
    importText(first);
    EXPECT_EQ(state.statusText, "Import complete. Added 3 emulators. No conflicts.");
    EXPECT_EQ(exported(), first);

    // Found by name, because the import gives the emulator an id of its own.
    const Emulator* alpha = nullptr;
    for (const Emulator& e : store.emulators) {
        if (e.name == "Alpha") alpha = &e;
    }
    ASSERT_NE(alpha, nullptr);
    EXPECT_NE(alpha->id, "a");
    EXPECT_FALSE(alpha->prioritizeGameFolders);
    EXPECT_TRUE(store.foldersOf(alpha->id).empty());
}

TEST_F(ImportExport, UnreadableMalformedAndNonListFilesFailWithTheirReason) {
    StoreLock lock(store.mutex);
    configured({.id = "a", .name = "Alpha"});
    importConfiguredEmulatorsFrom(dir.file("missing.json"));
    EXPECT_EQ(state.statusText, "Import failed: could not read the file");
    struct Case {
        const char* text;
        const char* startsWith;
    };
    // In order: a list cut off in the middle, a comment, which the parser rejects, valid JSON that
    // is an object and not a list, and an empty file, which is a parse error and not an empty
    // list.
    const Case cases[] = {
        {"[{\"name\": \"x\"", "Import failed: [json.exception.parse_error"},
        {"[/* no comments */]", "Import failed: [json.exception.parse_error"},
        {"{\"name\": \"x\"}", "Import failed: expected a list of emulators"},
        {"", "Import failed: [json.exception.parse_error"},
    };
    for (const Case& c : cases) {
        importText(c.text);
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // a parse error is the JSON library's own wording.
        EXPECT_EQ(state.statusText.rfind(c.startsWith, 0), 0u) << c.text << " -> " << state.statusText;
    }
    // Deep nesting and a huge file are no list of emulators either: an error, not "Added 0".
    importText(std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_EQ(state.statusText, "Import failed: the file is nested more than 16 levels deep; it is not a list of emulators");
    // Blanks inside brackets are a valid empty list, so nothing but the size check can turn these
    // 17 MiB down.
    importText("[" + std::string(17 * 1024 * 1024, ' ') + "]");
    EXPECT_EQ(state.statusText, "Import failed: the file is larger than 16 MiB; it is not a list of emulators");
    // Still just Alpha: no failed import touched the store.
    EXPECT_EQ(store.emulators.size(), 1u);
}

TEST_F(ImportExport, ElementsAreReadWithTheirDefaultsAndUnusableOnesSkipped) {
    importText(R"([
        {"name": "  Spaced  ", "executablePath": " /x ", "launchArgumentTemplate": "  -f  ",
         "coverAspectRatioRaw": "5:4", "screenScraperSystemId": 4.5, "supportedFileTypesCSV": "   "},
        {"name": "Typed", "screenScraperSystemId": 57, "coverAspectRatioRaw": 3, "extra": true,
         "supportedFileTypesCSV": " .ISO,, Bin "},
        {"name": "   "},
        {"executablePath": "/nameless"},
        {"name": 5},
        {"name": "Bad path", "executablePath": 7},
        {"name": "Null path", "executablePath": null},
        {"name": "Huge id", "screenScraperSystemId": 9999999999},
        "not an object"
    ])");
    // Nine elements: Spaced, Typed, Null path and Huge id are added. The five skipped are the
    // blank name, the missing name, the number as a name, the number as a path and the bare
    // string.
    EXPECT_EQ(state.statusText,
              "Import complete. Added 4 emulators. No conflicts. Skipped 5 entries that are not emulators.");
    ASSERT_EQ(store.emulators.size(), 4u);
    const Emulator& spaced = store.emulators[0];
    EXPECT_EQ(spaced.name, "Spaced");
    EXPECT_EQ(spaced.executablePath, "/x");
    EXPECT_EQ(spaced.launchArgumentTemplate, "-f");
    // An unusable optional value costs the field and not the emulator: "5:4" falls back to the
    // default shape, and the fractional platform 4.5 becomes none.
    EXPECT_EQ(spaced.coverAspectRatioRaw, "2:3");
    EXPECT_FALSE(spaced.screenScraperSystemId);
    EXPECT_EQ(spaced.supportedFileTypesCSV, "");
    EXPECT_EQ(spaced.sortOrder, 0);
    const Emulator& typed = store.emulators[1];
    EXPECT_EQ(typed.screenScraperSystemId, 57);
    // The leading dot, the empty part between the commas, the capitals and the outer blanks are
    // gone.
    EXPECT_EQ(typed.supportedFileTypesCSV, "iso, bin") << "stored as the forms store it";
    EXPECT_EQ(typed.coverAspectRatioRaw, "2:3");
    EXPECT_EQ(typed.sortOrder, 1);
    // A null path counts as absent, unlike the number in "Bad path", which drops the whole
    // element.
    EXPECT_EQ(store.emulators[2].name, "Null path");
    EXPECT_EQ(store.emulators[3].name, "Huge id");
    // 9999999999 is above the int32_t maximum of 2147483647, so the platform is left out instead
    // of being cut to a wrong id.
    EXPECT_FALSE(store.emulators[3].screenScraperSystemId);
}

TEST_F(ImportExport, OneSkippedEntryIsCountedInTheSingular) {
    importText(R"([{"name": "One"}, 7])");
    EXPECT_EQ(state.statusText,
              "Import complete. Added 1 emulators. No conflicts. Skipped 1 entry that is not an emulator.");
}

// Files import in one pass over an index of the names, in one batch.
TEST_F(ImportExport, ManyEmulatorsImportWithTheirConflicts) {
    StoreLock lock(store.mutex);
    for (int i = 0; i < 50; ++i) configured({.id = "c" + std::to_string(i), .name = "Existing " + std::to_string(i)});
    std::string text = "[";
    for (int i = 0; i < 3000; ++i) {
        // Every hundredth element reuses a configured name in lower case: i = 0, 100, ... 2900
        // give "existing 0" to "existing 29". That makes 30 conflicts and 2970 new emulators.
        text += (i ? ",{\"name\": \"" : "{\"name\": \"") + std::string(i % 100 == 0 ? "existing " : "New ") +
                std::to_string(i % 100 == 0 ? i / 100 : i) + "\"}";
    }
    importText(text + "]");
    EXPECT_EQ(store.emulators.size(), 50u + 2970u);
    EXPECT_EQ(state.pendingConflicts.size(), 30u);
    // The queue follows the file's order, so the last conflict comes from i = 2900, which is
    // "existing 29" and so c29.
    EXPECT_EQ(state.pendingConflicts.back().existingId, "c29");
}

TEST_F(ImportExport, NamesMatchTrimmedAndIgnoringCaseSoNothingIsAddedTwice) {
    StoreLock lock(store.mutex);
    configured({.id = "a", .name = "Dolphin"});
    // The third element matches the second, which this same import has just added, so names taken
    // during the import must count as well.
    importText(R"([{"name": " dolphin "}, {"name": "New"}, {"name": "NEW "}])");
    EXPECT_EQ(store.emulators.size(), 2u) << "a blank around the name is no new emulator";
    ASSERT_EQ(state.pendingConflicts.size(), 2u);
    EXPECT_EQ(state.pendingConflicts[0].existingId, "a");
    // Trimming serves the comparison; the queued record keeps the name as it was read.
    EXPECT_EQ(state.pendingConflicts[0].imported.name, " dolphin ");
    EXPECT_EQ(state.pendingConflicts[1].existingId, store.emulators[1].id) << "the second New meets the first";
    EXPECT_EQ(state.statusText, "Import found conflicts. Resolve to continue.");
}

TEST_F(ImportExport, UseTheImportReplacesFieldsButKeepsCoverAndPlatformWhenAbsent) {
    StoreLock lock(store.mutex);
    configured({.id = "a", .name = "Alpha", .supportedFileTypesCSV = "iso", .coverAspectRatioRaw = "8:7",
                .screenScraperSystemId = 57});
    // Has no file types, cover shape or platform: the first is cleared by the import, the other
    // two keep the emulator's values.
    importText(R"([{"name": "alpha", "executablePath": "/new", "launchArgumentTemplate": "--new"}])");
    ASSERT_EQ(state.pendingConflicts.size(), 1u);
    useImportForConflict();
    const Emulator* a = store.findEmulator("a");
    EXPECT_EQ(a->name, "alpha");
    EXPECT_EQ(a->executablePath, "/new");
    EXPECT_EQ(a->launchArgumentTemplate, "--new");
    EXPECT_EQ(a->supportedFileTypesCSV, "") << "an absent list clears the file types";
    EXPECT_EQ(a->coverAspectRatioRaw, "8:7");
    EXPECT_EQ(a->screenScraperSystemId, 57);
    EXPECT_TRUE(state.pendingConflicts.empty());
    EXPECT_EQ(state.statusText, "Import complete. Conflicts resolved.");

    // The same emulator again, now with both optional values present, so they replace 8:7 and 57.
    importText(R"([{"name": "alpha", "coverAspectRatioRaw": "16:9", "screenScraperSystemId": 4}])");
    useImportForConflict();
    EXPECT_EQ(store.findEmulator("a")->coverAspectRatioRaw, "16:9");
    EXPECT_EQ(store.findEmulator("a")->screenScraperSystemId, 4);
}

TEST_F(ImportExport, MergingTakesTheChosenFieldsAndNeverTheCoverShape) {
    StoreLock lock(store.mutex);
    configured({.id = "a", .name = "Alpha", .supportedFileTypesCSV = "iso", .coverAspectRatioRaw = "8:7",
                .screenScraperSystemId = 57});
    configured({.id = "b", .name = "Beta"});
    const ImportedEmulator imported{"alpha", "/new", "--new", std::nullopt, std::string("16:9"), 4};
    // Choices are in the order name, program, template, file types. Here the program and the file
    // types are imported, so the absent list stays absent; the shape 8:7 and platform 57 come from
    // the configured emulator.
    ImportedEmulator merged = mergeImportedEmulator({"a", imported}, {0, 1, 0, 1});
    EXPECT_EQ(merged, (ImportedEmulator{"Alpha", "/new", "-L \"cores/x.so\" \"{ImagePath}\"", std::nullopt,
                                        std::string("8:7"), 57}));
    // The shape stays Beta's 2:3 although the import has 16:9, while the platform 4 is taken
    // because Beta has none.
    merged = mergeImportedEmulator({"b", imported}, {1, 0, 1, 0});
    EXPECT_EQ(merged, (ImportedEmulator{"alpha", "/opt/b/b", "--new", std::string(""), std::string("2:3"), 4}));
    // With the emulator gone there is nothing to keep, so the import comes back unchanged although
    // each choice says keep.
    EXPECT_EQ(mergeImportedEmulator({"gone", imported}, {0, 0, 0, 0}), imported);
}

TEST_F(ImportExport, ConflictsAreResolvedOneByOneOrAllAtOnce) {
    StoreLock lock(store.mutex);
    configured({.id = "a", .name = "A", .supportedFileTypesCSV = "iso"});
    configured({.id = "b", .name = "B", .supportedFileTypesCSV = "iso"});
    configured({.id = "c", .name = "C", .supportedFileTypesCSV = "iso"});
    const std::string file = R"([{"name": "A", "executablePath": "/a2"}, {"name": "B", "executablePath": "/b2"},
                                 {"name": "C", "executablePath": "/c2"}])";

    // Keep the first, then take the import for all that remain.
    importText(file);
    keepCurrentForConflict();
    EXPECT_EQ(state.pendingConflicts.size(), 2u);
    // Covers the conflicts still queued, B and C; A was already decided and keeps its old path.
    state.applyToAll = true;
    useImportForConflict();
    EXPECT_EQ(store.findEmulator("a")->executablePath, "/opt/a/a");
    EXPECT_EQ(store.findEmulator("b")->executablePath, "/b2");
    EXPECT_EQ(store.findEmulator("c")->executablePath, "/c2");
    EXPECT_TRUE(state.pendingConflicts.empty());
    EXPECT_FALSE(state.applyToAll);

    // Compare resets the choices; a merged result with "Do for all" applies the same choices to all.
    importText(R"([{"name": "A", "executablePath": "/a3", "supportedFileTypesCSV": "zip"},
                   {"name": "B", "executablePath": "/b3", "supportedFileTypesCSV": "7z"}])");
    // Set to non-default values first, so that the checks after compareConflict show a real reset.
    state.mergeChoices = {1, 1, 1, 1};
    state.applyToAll = true;
    compareConflict();
    EXPECT_TRUE(state.compareMode);
    EXPECT_FALSE(state.applyToAll);
    EXPECT_EQ(state.mergeChoices, (std::array<int32_t, 4>{0, 0, 0, 0}));
    // Index 3 is the file types; the other choices stay at keep, so B gets "7z" but holds on to
    // "/b2" from the round before.
    state.mergeChoices[3] = 1;
    state.applyToAll = true;
    keepMergedResultForConflict();
    EXPECT_EQ(store.findEmulator("a")->supportedFileTypesCSV, "zip");
    EXPECT_EQ(store.findEmulator("b")->supportedFileTypesCSV, "7z");
    EXPECT_EQ(store.findEmulator("b")->executablePath, "/b2");
    EXPECT_FALSE(state.compareMode);
    EXPECT_EQ(state.statusText, "Import complete. Conflicts resolved.");

    // "Keep current" for all writes nothing.
    importText(file);
    state.applyToAll = true;
    keepCurrentForConflict();
    EXPECT_TRUE(state.pendingConflicts.empty());
    EXPECT_EQ(store.findEmulator("b")->executablePath, "/b2");
}

TEST_F(ImportExport, TrimmedOrNoneDropsBlankTexts) {
    EXPECT_EQ(trimmedOrNone(std::nullopt), std::nullopt);
    // Blank counts as absent, so a caller need not test for an empty text as well.
    EXPECT_EQ(trimmedOrNone(std::string(" \t ")), std::nullopt);
    EXPECT_EQ(trimmedOrNone(std::string(" iso ")), std::string("iso"));
}

}  // namespace
}  // namespace qn
