#include "app/ui/file_picker.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qn::ui {
namespace {

TEST(FilePicker, PatternsMatchIgnoringCase) {
    struct Case {
        const char* name;
        const char* patterns;
        bool match;
    };
    const Case cases[] = {
        {"list.json", "*.json", true},
        {"LIST.JSON", "*.json", true},
        {"cover.jpg", "*.png;*.jpg", true},
        {"cover.jpeg", "*.png; *.jpg", false},
        {"notes.txt", "*.json", false},
        {"anything", "*", true},
        {"x.json", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(matchesPatterns(c.name, c.patterns), c.match) << c.name;
}

class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        qn::test::writeTestFile(dir.file("b.json"), "{}");
        qn::test::writeTestFile(dir.file("a.txt"), "x");
        qn::test::writeTestFile(dir.file("Zelda/save.json"), "{}");
        qn::test::writeTestFile(dir.file(".hidden/x.json"), "{}");
    }
    platform::FileDialogRequest request(bool folders, bool save) {
        platform::FileDialogRequest r;
        r.pickFolders = folders;
        r.save = save;
        r.title = "Pick";
        r.startFolder = dir.path();
        if (!folders) r.filters = {{"JSON", "*.json"}};
        return r;
    }
    qn::test::TempDir dir;
};

TEST_F(Picker, ShowsFoldersFirstThenTheFilesOfTheFilter) {
    FilePickerState state = makeFilePicker(request(false, false));
    std::vector<std::string> names;
    for (const DirEntry& e : state.entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zelda", "b.json"}));

    FilePickerState folders = makeFilePicker(request(true, false));
    ASSERT_EQ(folders.entries.size(), 1u);
    EXPECT_EQ(folders.entries[0].name, "Zelda");
}

TEST_F(Picker, ChoosingAFolderEntryOpensItAndChoosingAFileFinishes) {
    FilePickerState state = makeFilePicker(request(false, false));
    state.selectedName = "Zelda";
    pickerChoose(state);
    EXPECT_FALSE(state.finished);
    EXPECT_EQ(state.folder, dir.file("Zelda"));
    state.selectedName = "save.json";
    pickerChoose(state);
    ASSERT_TRUE(state.finished);
    EXPECT_EQ(state.result, dir.file("Zelda/save.json"));
}

TEST_F(Picker, SavingOverAnExistingFileAsksFirst) {
    FilePickerState state = makeFilePicker(request(false, true));
    state.fileName = "b.json";
    pickerChoose(state);
    EXPECT_FALSE(state.finished);
    EXPECT_EQ(state.confirmOverwrite, dir.file("b.json"));
    pickerChoose(state);  // "Replace"
    ASSERT_TRUE(state.finished);
    EXPECT_EQ(state.result, dir.file("b.json"));
}

TEST_F(Picker, FolderPickerGivesTheShownFolderAndCancelGivesNothing) {
    FilePickerState state = makeFilePicker(request(true, false));
    pickerGoUp(state);
    pickerOpenFolder(state, dir.path());
    pickerChoose(state);
    ASSERT_TRUE(state.finished);
    EXPECT_EQ(state.result, dir.path());

    FilePickerState cancelled = makeFilePicker(request(true, false));
    pickerCancel(cancelled);
    EXPECT_TRUE(cancelled.finished);
    EXPECT_FALSE(cancelled.result.has_value());
}

}  // namespace
}  // namespace qn::ui
