/*
 * Checks the picker at two levels: its state functions called directly on a FilePickerState, and
 * its window drawn frame by frame with keys tapped into it. Both work on a small folder tree
 * written before each test, where the requests start the picker. In the window tests the picker
 * works on the same state object the test holds, so a test sets a highlight or asks for a focus
 * there, sends keys through KeyFrames, and reads back the folder, the result and the finished
 * flag.
 */
#include "app/ui/file_picker.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>

#include "app/ui/gamepad_keys.h"
#include "app/ui/test_support/key_frames.h"
#include "app/ui/key_events.h"
#include "platform/desktop.h"
#include "testing/temp_dir.h"

namespace qn::ui {
namespace {

TEST(FilePicker, PatternsMatchIgnoringCase) {
    struct Case {
        const char* name;
        const char* patterns;
        bool match;
    };
    // A pattern has to match the whole name: "*.jpg" takes cover.jpg but not cover.jpeg. An empty
    // pattern string matches nothing, while "*" takes even a name without a dot.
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
    // Each file stands for one rule of the listing: b.json passes the *.json filter, a.txt does
    // not, Zelda is a folder holding one file that passes, and the dot folder must stay out of
    // sight. Adding an entry here changes the exact lists the tests expect.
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
    // The name is taken relative to the folder now shown, so save.json finishes as
    // Zelda/save.json.
    state.selectedName = "save.json";
    pickerChoose(state);
    ASSERT_TRUE(state.finished);
    EXPECT_EQ(state.result, dir.file("Zelda/save.json"));
}

TEST_F(Picker, SavingOverAnExistingFileAsksFirst) {
    FilePickerState state = makeFilePicker(request(false, true));
    state.fileName = "b.json";
    // The first press only fills confirmOverwrite with the full path. With that path waiting, the
    // second press finishes, so one call serves as both Save and Replace.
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

TEST_F(Picker, TheAddressLineTakesATypedOrPastedPathAndFiltersByATypedName) {
    struct Case {
        const char* what;
        bool folders;
        bool save;
        std::string typed;
        bool followed;                 // pickerFollowAddress took it
        std::string folder;            // shown afterwards
        std::optional<std::string> result;
        std::vector<std::string> listed;  // names the list shows
    };
    const std::string zelda = dir.file("Zelda");
    // Two rows show where a filter begins. The start folder's path plus "b." ends in a name inside
    // the shown folder, so "b." filters and leaves b.json. The path of Zelda plus "sa" points into
    // a folder that is not shown, so nothing is filtered and both Zelda and b.json stay listed.
    const Case cases[] = {
        {"an existing file is chosen", false, false, dir.file("Zelda/save.json"), true, zelda,
         dir.file("Zelda/save.json"), {"save.json"}},
        {"pasted quoted", false, false, "  \"" + dir.file("b.json") + "\" ", true, dir.path(), dir.file("b.json"), {}},
        {"pasted from a file manager", false, false, platform::fileUri(dir.file("b.json")), true, dir.path(),
         dir.file("b.json"), {}},
        {"a folder opens", false, false, zelda + "/", true, zelda, std::nullopt, {"save.json"}},
        {"a typed name filters, ignoring case", false, false, "ZEL", false, dir.path(), std::nullopt, {"Zelda"}},
        {"a name after the shown folder filters", false, false, dir.file("b."), false, dir.path(), std::nullopt,
         {"b.json"}},
        {"another folder's missing name filters nothing", false, false, dir.file("Zelda/sa"), false, dir.path(),
         std::nullopt, {"Zelda", "b.json"}},
        {"a folder picker takes no file", true, false, dir.file("b.json"), false, dir.path(), std::nullopt, {}},
        {"a save picker asks before replacing", false, true, dir.file("b.json"), true, dir.path(), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilePickerState state = makeFilePicker(request(c.folders, c.save));
        state.pathField = c.typed;
        std::vector<std::string> listed;
        // Read before the address is followed, because following may open another folder and so
        // change the list.
        for (const DirEntry* entry : pickerVisibleEntries(state)) listed.push_back(entry->name);
        EXPECT_EQ(pickerFollowAddress(state), c.followed);
        EXPECT_EQ(state.folder, c.folder);
        EXPECT_EQ(state.finished, c.result.has_value());
        EXPECT_EQ(state.result, c.result);
        // The list is compared only where a file picker kept the text as a filter; in the other
        // rows the listed column plays no part.
        if (!c.followed && !c.folders) {
            EXPECT_EQ(listed, c.listed);
        }
        if (c.save) {
            EXPECT_EQ(state.confirmOverwrite, dir.file("b.json"));
        }
    }
}

TEST_F(Picker, BackAndForwardRetraceTheFoldersShown) {
    FilePickerState state = makeFilePicker(request(false, false));
    pickerOpenFolder(state, dir.file("Zelda"));
    pickerGoUp(state);
    EXPECT_EQ(state.folder, dir.path());
    // Going up counts as showing a new folder, so the way back now holds the start folder and then
    // Zelda. Going back twice therefore shows Zelda first and the start folder second.
    pickerGoBack(state);
    EXPECT_EQ(state.folder, dir.file("Zelda"));
    pickerGoBack(state);
    EXPECT_EQ(state.folder, dir.path());
    pickerGoForward(state);
    EXPECT_EQ(state.folder, dir.file("Zelda"));
    pickerOpenFolder(state, dir.path());
    pickerGoForward(state);
    EXPECT_EQ(state.folder, dir.path()) << "a new folder ends the way forward";
}

// The help text's picker keys from the keyboard, the shortcuts of a desktop's file dialog (which the
// pad presses there), and the pad's Start through the pad-key table.
TEST_F(Picker, TheKeysOfTheHelpTextMoveChooseAndCancel) {
    struct Case {
        const char* what;
        std::vector<std::pair<ImGuiKey, KeyModifiers>> keys;
        int padKey;  // 0 for none
        std::string folder;  // shown afterwards
        bool finished;
    };
    // The third flag is Alt; the second, used further down with A to select all, is Ctrl.
    const KeyModifiers none, alt{false, false, true, false};
    const std::string zelda = dir.file("Zelda");
    const char* homeVariable = std::getenv("HOME");
    const std::string home = homeVariable != nullptr && dirExists(homeVariable) ? homeVariable : "/";
    // The rows start in Zelda, opened from the start folder. In the back-and-forward row Up shows
    // the start folder, Left returns to Zelda, Right goes to the start folder again and the last
    // Left ends in Zelda.
    const Case cases[] = {
        {"Alt+Up: the enclosing folder", {{ImGuiKey_UpArrow, alt}}, 0, dir.path(), false},
        {"Backspace: the enclosing folder", {{ImGuiKey_Backspace, none}}, 0, dir.path(), false},
        {"Alt+Left, Alt+Right: back and forward",
         {{ImGuiKey_UpArrow, alt}, {ImGuiKey_LeftArrow, alt}, {ImGuiKey_RightArrow, alt}, {ImGuiKey_LeftArrow, alt}},
         0, zelda, false},
        {"Alt+Home: the user's folder", {{ImGuiKey_Home, alt}}, 0, home, false},
        {"Escape: cancel", {{ImGuiKey_Escape, none}}, 0, zelda, true},
        {"Start on the pad: Choose", {}, controller::PadStart, zelda, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilePickerState state = makeFilePicker(request(false, false));
        pickerOpenFolder(state, zelda);
        int padKey = 0;
        // The second callback reports Start as down or up, reading padKey by reference. So
        // frame(PadStart) followed by frame() is one press and its release.
        KeyFrames frames([&] { drawFilePicker(state); }, [&] {
            controller::setPadKey(controller::PadStart, padKey == controller::PadStart, 0.0f);
            controller::advancePadKeys(ImGui::GetIO().DeltaTime);
        });
        auto frame = [&](int pad = 0) {
            padKey = pad;
            frames.frame();
        };
        frame();
        for (const auto& [key, modifiers] : c.keys) frames.tap(key, modifiers);
        if (c.padKey != 0) {
            state.selectedName = "save.json";
            frame(c.padKey);
            frame();
            EXPECT_EQ(state.result, dir.file("Zelda/save.json"));
        }
        EXPECT_EQ(state.folder, c.folder);
        EXPECT_EQ(state.finished, c.finished || c.padKey != 0);
        // The pad keys are kept outside this loop's objects, so a key left set by one row would
        // reach into the next.
        controller::clearPadKeys();
    }
}

// The address line by keys alone: Down goes from it to the list, editing or not; Enter after a
// typed path opens the place, and Enter again goes on (chooses the folder in a folder picker, the
// list in a file picker) instead of editing the line anew; the shown folder typed and Enter choose it.
class PickerKeys : public Picker {
protected:
    // Into the address line, its text replaced by what is typed (selected all, typed over).
    void typeAddress(const std::string& text) {
        state.focusRequest = PickerArea::Address;
        // ImGui moves the focus and sets WantTextInput in frames after the request, not in the one
        // that makes it.
        frames.frames(3);
        // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to end the test as well.
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the address line takes the keys";
        // Without selecting all first, the typed text would join the path already in the line.
        frames.tap(ImGuiKey_A, {false, true, false, false});
        frames.type(text);
        ASSERT_EQ(state.pathField, text);
    }
    void open(bool folders) {
        state = makeFilePicker(request(folders, false));
        frames.frame();
    }
    void tap(ImGuiKey key) { frames.tap(key); }
    bool editing() const { return ImGui::GetIO().WantTextInput; }

    // Declared before frames, whose callback uses it, so it is built first and destroyed last.
    FilePickerState state;
    KeyFrames frames{[this] {
        // A finished picker is no longer drawn, so later keys can't alter its result.
        if (!state.finished) drawFilePicker(state);
    }};
};

// The picker's window as the user meets it: a path typed into the address line and Enter choose
// the file; Escape cancels.
TEST_F(PickerKeys, TypingAPathAndEnterChoosesItInTheWindow) {
    open(false);
    ASSERT_NO_FATAL_FAILURE(typeAddress(dir.file("Zelda/save.json")));
    tap(ImGuiKey_Enter);
    ASSERT_TRUE(state.finished);
    EXPECT_EQ(state.result, dir.file("Zelda/save.json"));

    open(false);
    tap(ImGuiKey_Escape);
    EXPECT_TRUE(state.finished);
    EXPECT_FALSE(state.result.has_value());
}

TEST_F(PickerKeys, DownGoesFromTheAddressLineToTheList) {
    // While editing a name that filters the list.
    open(false);
    // The text names no file or folder but is held, ignoring case, in Zelda, so the list has that
    // one entry.
    ASSERT_NO_FATAL_FAILURE(typeAddress("zel"));
    tap(ImGuiKey_DownArrow);
    EXPECT_FALSE(editing()) << "the line let go of the keys";
    tap(ImGuiKey_Enter);
    EXPECT_EQ(state.folder, dir.file("Zelda")) << "Enter opened the list's first entry";

    // After Enter on a typed folder, which opens it and leaves the focus on the line.
    open(false);
    ASSERT_NO_FATAL_FAILURE(typeAddress(dir.file("Zelda")));
    tap(ImGuiKey_Enter);
    ASSERT_EQ(state.folder, dir.file("Zelda"));
    tap(ImGuiKey_DownArrow);
    EXPECT_FALSE(editing());
    tap(ImGuiKey_Enter);
    EXPECT_EQ(state.result, dir.file("Zelda/save.json")) << "Enter chose the list's first entry";
}

TEST_F(PickerKeys, EnterAgainAfterATypedPathGoesOnInsteadOfEditing) {
    open(true);
    ASSERT_NO_FATAL_FAILURE(typeAddress(dir.file("Zelda")));
    tap(ImGuiKey_Enter);
    EXPECT_EQ(state.folder, dir.file("Zelda"));
    EXPECT_FALSE(state.finished);
    // The first Enter opened Zelda and left the focus on the line, now marked as confirmed. This
    // one therefore acts on the shown folder.
    tap(ImGuiKey_Enter);
    EXPECT_FALSE(editing()) << "the second Enter did not edit the line again";
    ASSERT_TRUE(state.finished);
    EXPECT_EQ(state.result, dir.file("Zelda")) << "a folder picker chose the folder";

    open(false);
    ASSERT_NO_FATAL_FAILURE(typeAddress(dir.file("Zelda")));
    tap(ImGuiKey_Enter);
    // A file picker needs three Enters here: the first opens Zelda, this one moves on to the list
    // without finishing, and the next chooses save.json.
    tap(ImGuiKey_Enter);
    EXPECT_FALSE(editing());
    EXPECT_FALSE(state.finished);
    tap(ImGuiKey_Enter);
    EXPECT_EQ(state.result, dir.file("Zelda/save.json")) << "a file picker went on to the list, to its file";
}

// By the arrows alone: Enter on a folder opens it and the focus stays in sight, on the new list or,
// where a folder picker lists nothing (a folder of files), on "Choose"; Down from the list reaches
// "Choose". The keys that no button shows are written on the page.
TEST_F(PickerKeys, ByArrowsAloneAFolderIsOpenedAndChosen) {
    // NavId is the item ImGui's keyboard focus is on, 0 for none. It can be set while the
    // highlight is switched off, so both are needed to say that the user sees the focus.
    const auto focusShows = [] {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.NavId != 0 && !g.NavDisableHighlight;
    };
    open(true);
    state.focusRequest = PickerArea::List;
    frames.frames(2);
    ASSERT_TRUE(focusShows());
    tap(ImGuiKey_Enter);
    EXPECT_EQ(state.folder, dir.file("Zelda")) << "Enter on the list's folder opened it";
    EXPECT_TRUE(focusShows()) << "the focus went out of sight with the list it was in";
    tap(ImGuiKey_Enter);
    ASSERT_TRUE(state.finished) << "Choose had the focus in a folder that lists nothing";
    EXPECT_EQ(state.result, dir.file("Zelda"));

    open(true);
    state.focusRequest = PickerArea::List;
    frames.frames(2);
    tap(ImGuiKey_DownArrow);  // past the only folder listed
    EXPECT_TRUE(focusShows());
    tap(ImGuiKey_Enter);
    // On the list, Enter would have opened Zelda and left the picker unfinished.
    ASSERT_TRUE(state.finished) << "Down from the list did not reach Choose";
    EXPECT_EQ(state.result, dir.path());

    for (const bool save : {false, true}) {
        const std::string hint = pickerKeysHint(request(false, save));
        for (const char* key : {"F6", "Backspace", save ? "Alt+S" : "Alt+C", "Esc"}) {
            EXPECT_NE(hint.find(key), std::string::npos) << hint;
        }
    }
}

TEST_F(PickerKeys, TheShownFolderTypedAndEnterChooseIt) {
    open(true);
    // Highlighted so that a plain Choose would go to Zelda; the typed address has to win over it.
    state.selectedName = "Zelda";
    ASSERT_NO_FATAL_FAILURE(typeAddress(dir.path()));
    tap(ImGuiKey_Enter);
    ASSERT_TRUE(state.finished);
    EXPECT_EQ(state.result, dir.path()) << "the typed folder, not the highlighted one inside it";
}

}  // namespace
}  // namespace qn::ui
