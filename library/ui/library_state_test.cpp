/*
 * Checks how the Library tab's shown section changes and when unsaved collection edits hold that
 * change back. The tests set the shared state behind libraryState(), collectionEditorState() and
 * ui::windowState() by hand and call the section functions without drawing a frame. A held change
 * takes one path: the request raises askSave and stores pendingAction, and running that action
 * completes the change. tilesSignature is filled with the marker "built", so a test can see
 * whether a call cleared it.
 */
#include "library/ui/library_state.h"

#include <gtest/gtest.h>

#include "app/ui/window_state.h"
#include "library/logic/collections.h"
#include "library/ui/collection_editor.h"
#include "library/ui/test_support/library_fixture.h"

namespace qn {
namespace {

class LibrarySections : public test::LibraryFixture {
protected:
    // An existing collection open in the manager with an unsaved rename.
    void editCollectionUnsaved() {
        // The stored collection is read back into saved and copied to working, so the name is the
        // one difference: "Favourites" against "Favs". The marker goes in last because picking
        // another section clears it.
        collections::upsert({"c1", "Favourites", {}, {}});
        CollectionEditor& e = collectionEditorState();
        e.open = true;
        e.saved = *collections::find("c1");
        e.working = e.saved;
        e.working.name = "Favs";
        pickSection(Section::CollectionsManager, "");
        libraryState().tilesSignature = "built";
    }
    // What the prompt's Save or Discard does once the edits are dealt with.
    static void answerPrompt() {
        CollectionEditor& e = collectionEditorState();
        // A failed ASSERT here returns from this helper alone; the test that called it runs on.
        ASSERT_TRUE(e.askSave);
        ASSERT_TRUE(e.pendingAction);
        e.askSave = false;  // the prompt clears it when it opens
        // The action is taken out of the editor and the edits are undone before it runs, so it
        // finds nothing unsaved. A move need not leave its source empty, hence the explicit
        // nullptr.
        auto action = std::move(e.pendingAction);
        e.pendingAction = nullptr;
        e.working = e.saved;  // discarded
        action();
    }
};

TEST_F(LibrarySections, PickingTheShownSectionChangesNothing) {
    LibraryState& state = libraryState();
    EXPECT_EQ(state.section, Section::All);
    state.tilesSignature = "built";
    // Section and key both match what is shown, so the marker must survive; the picks below differ
    // in one or the other and must clear it.
    pickSection(Section::All, "");
    EXPECT_EQ(state.tilesSignature, "built");

    pickSection(Section::Emulator, "snes");
    EXPECT_EQ(state.section, Section::Emulator);
    EXPECT_EQ(state.sectionKey, "snes");
    EXPECT_TRUE(state.tilesSignature.empty());
    state.tilesSignature = "built";
    pickSection(Section::Emulator, "SNES");  // another key, even in other letter case, is another row
    EXPECT_EQ(state.sectionKey, "SNES");
    EXPECT_TRUE(state.tilesSignature.empty());
}

TEST_F(LibrarySections, UnsavedCollectionEditsAskBeforeLeavingTheManager) {
    editCollectionUnsaved();
    ASSERT_TRUE(collectionEditorDirty());
    LibraryState& state = libraryState();

    // Keep Editing: the request is dropped and the page stays.
    pickSection(Section::Achievements, "");
    EXPECT_EQ(state.section, Section::CollectionsManager);
    EXPECT_TRUE(collectionEditorState().askSave);
    askSaveCollectionChanges(nullptr);
    EXPECT_EQ(state.section, Section::CollectionsManager);

    // Staying inside the manager never asks.
    collectionEditorState().askSave = false;
    pickSection(Section::CollectionsManager, "");
    EXPECT_FALSE(collectionEditorState().askSave);

    // The same request as the first one, this time answered: the section stays until answerPrompt
    // runs the stored action, which also clears the marker.
    pickSection(Section::Achievements, "");
    EXPECT_EQ(state.section, Section::CollectionsManager);
    answerPrompt();
    EXPECT_EQ(state.section, Section::Achievements);
    EXPECT_TRUE(state.tilesSignature.empty());
}

TEST_F(LibrarySections, UnsavedCollectionEditsHoldTheTabSwitch) {
    EXPECT_FALSE(libraryStateBlocksLeave(Tab::Emulators));
    editCollectionUnsaved();
    // Lowered first, so the flag seen after answerPrompt can only come from the stored action and
    // not from an earlier request. Blocking by itself must not raise it.
    ui::windowState().tabRequestPending = false;
    EXPECT_TRUE(libraryStateBlocksLeave(Tab::Emulators));
    EXPECT_FALSE(ui::windowState().tabRequestPending);
    answerPrompt();
    EXPECT_TRUE(ui::windowState().tabRequestPending);
    EXPECT_EQ(ui::windowState().requestedTab, Tab::Emulators);
    EXPECT_FALSE(libraryStateBlocksLeave(Tab::Streaming));  // nothing unsaved any more

    // The Settings menu's openers and emulator cards never ask.
    editCollectionUnsaved();
    openLibrarySection(Section::CoverArt);
    EXPECT_EQ(libraryState().section, Section::CoverArt);
    EXPECT_FALSE(collectionEditorState().askSave);
}

TEST_F(LibrarySections, SectionCheckFallsBackWhenTheShownRowIsGone) {
    StoreLock lock(store.mutex);
    // "solo" has no link group, while "s1" and "s2" share "grp" with "s1" as its default. The
    // table asks for "S2", which shows that a member other than the default leads to the group
    // too.
    addEmulator({.id = "solo", .name = "Solo"});
    addEmulator({.id = "s1", .name = "Snes9x", .linkGroupIDString = "grp", .isLinkGroupDefault = true});
    addEmulator({.id = "s2", .name = "bsnes", .linkGroupIDString = "grp"});
    collections::upsert({"C1", "Mine", {}, {}});
    LibraryState& state = libraryState();

    struct Case {
        Section section;
        std::string key;
        Section after;
        std::string keyAfter;
    };
    // Emulator and collection keys match in any letter case and stay as given: "SOLO" finds "solo"
    // and "c1" finds "C1". A key that finds nothing turns the section to All but is itself left
    // unchanged.
    const Case cases[] = {
        {Section::Emulator, "SOLO", Section::Emulator, "SOLO"},
        {Section::Emulator, "S2", Section::Group, "grp"},  // a linked emulator shows its group
        {Section::Emulator, "deleted", Section::All, "deleted"},
        {Section::Group, "grp", Section::Group, "grp"},
        {Section::Group, "GRP", Section::All, "GRP"},  // group ids are exact
        {Section::Collection, "c1", Section::Collection, "c1"},
        {Section::Collection, "c2", Section::All, "c2"},
        {Section::Recent, "", Section::Recent, ""},
        {Section::Support, "x", Section::Support, "x"},
    };
    for (const Case& c : cases) {
        // Written directly instead of through pickSection, so each case starts from exactly this
        // pair whatever the case before it left behind.
        state.section = c.section;
        state.sectionKey = c.key;
        checkLibrarySection(store);
        EXPECT_EQ(state.section, c.after) << c.key;
        EXPECT_EQ(state.sectionKey, c.keyAfter) << c.key;
    }

    profiles::setRecentHidden(true);
    state.section = Section::Recent;
    checkLibrarySection(store);
    EXPECT_EQ(state.section, Section::All);

    // From an emulator card: the group's section once the check has run.
    ui::windowState().tabRequestPending = false;
    // The emulator section is set at once, although "s1" is linked; turning it into the group is
    // left to the next checkLibrarySection.
    showEmulatorInLibrary("s1");
    EXPECT_EQ(state.section, Section::Emulator);
    EXPECT_TRUE(ui::windowState().tabRequestPending);
    checkLibrarySection(store);
    EXPECT_EQ(state.section, Section::Group);
    EXPECT_EQ(state.sectionKey, "grp");
}

TEST_F(LibrarySections, CollectionEditorDirtyTest) {
    CollectionEditor& closed = collectionEditorState();
    EXPECT_FALSE(collectionEditorDirty());
    closed.working.name = "ignored while closed";
    EXPECT_FALSE(collectionEditorDirty());

    struct Case {
        const char* what;
        bool isNew;
        void (*edit)(CollectionEditor&);
        bool dirty;
    };
    // A new collection counts as dirty once it has a name that is not blank or a source. An
    // existing one is compared with saved: blanks around the name are ignored, the order of games
    // counts, and so does a placement unlike savedPlacement, whose text matches in any letter
    // case.
    const Case cases[] = {
        {"new, untouched", true, [](CollectionEditor&) {}, false},
        {"new, blank name", true, [](CollectionEditor& e) { e.working.name = "  "; }, false},
        {"new, named", true, [](CollectionEditor& e) { e.working.name = "X"; }, true},
        {"new, a source", true, [](CollectionEditor& e) { e.working.sources = {"pcGames"}; }, true},
        {"new, a placement only", true, [](CollectionEditor& e) { e.placement = profiles::Key{1, ""}; }, false},
        {"existing, untouched", false, [](CollectionEditor&) {}, false},
        {"existing, blanks around the name", false, [](CollectionEditor& e) { e.working.name = " Faves "; }, false},
        {"existing, renamed", false, [](CollectionEditor& e) { e.working.name = "Other"; }, true},
        {"existing, games reordered", false, [](CollectionEditor& e) { e.working.gameIds = {"b", "a"}; }, true},
        {"existing, placed", false, [](CollectionEditor& e) { e.placement = profiles::Key{1, ""}; }, true},
        {"existing, same row in other case", false,
         [](CollectionEditor& e) {
             e.placement = profiles::Key{3, "EMU"};
             e.savedPlacement = profiles::Key{3, "emu"};
         },
         false},
        {"existing, other row", false,
         [](CollectionEditor& e) {
             e.placement = profiles::Key{3, "a"};
             e.savedPlacement = profiles::Key{4, "a"};
         },
         true},
    };
    for (const Case& c : cases) {
        resetCollectionEditor();
        CollectionEditor& ed = collectionEditorState();
        ed.open = true;
        ed.isNew = c.isNew;
        // For an existing collection saved gets real content, and working then starts as its copy,
        // so a difference can only come from the case's edit. " Faves " against "Faves" is
        // therefore clean.
        if (!c.isNew) ed.saved = {"id", "Faves", {"a", "b"}, {}};
        ed.working = ed.saved;
        c.edit(ed);
        EXPECT_EQ(collectionEditorDirty(), c.dirty) << c.what;
    }

    // A reset drops a pending action without running it.
    bool ran = false;
    // The action holds a reference to the local ran, so it must be gone before the test returns;
    // the reset sees to that.
    askSaveCollectionChanges([&ran] { ran = true; });
    resetCollectionEditor();
    EXPECT_FALSE(collectionEditorState().pendingAction);
    EXPECT_FALSE(collectionEditorState().askSave);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qn
