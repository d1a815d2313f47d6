/*
 * Tests the collection editor without drawing its page. The tests store collections, load one into
 * the shared editor state, and change its working copy or placement directly. They then check both
 * that state and what the collection store returns. Steps within a test build on each other: the
 * rows have to be read again after each change of place, and a waiting move stays in the editor
 * until an answer runs or drops it.
 */
#include "library/ui/collections_manager.h"

#include <gtest/gtest.h>

#include "app/ui/messages.h"
#include "library/logic/collections.h"
#include "library/scan/link_groups.h"
#include "library/ui/collection_editor.h"
#include "library/ui/test_support/library_fixture.h"

namespace qn {
namespace {

using Strings = std::vector<std::string>;
using profiles::Key;

class CollectionsManager : public test::LibraryFixture {
protected:
    void SetUp() override {
        // The base set-up runs first; the queue is then answered until empty, so no message is
        // waiting when a test starts.
        LibraryFixture::SetUp();
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Ok);
    }
    std::vector<Key> rows() {
        // Held until the list has been built; the caller gets its own copy and uses it without the
        // lock.
        StoreLock lock(store.mutex);
        return profiles::orderedProfiles(store);
    }
    // No key means that nothing stands before the collection, shown as "First". Otherwise the lock
    // covers both the group lookup and profileTitle, which requires it.
    std::string title(const std::optional<Key>& key) {
        if (!key) return "First";
        StoreLock lock(store.mutex);
        return profileTitle(store, *key, links::groups(store));
    }
    // A reference to the one shared state, so loads, saves and resets show here without fetching
    // it again.
    CollectionEditor& editor = collectionEditorState();
};

TEST_F(CollectionsManager, ANewCollectionGoesAfterAllAndIsSavedTrimmedInItsPlace) {
    loadCollectionEditor("");
    EXPECT_TRUE(editor.open);
    EXPECT_TRUE(editor.isNew);
    EXPECT_EQ(editor.working.id.size(), 36u);
    EXPECT_EQ(title(editor.placement), "All");
    EXPECT_FALSE(collectionEditorDirty()) << "Save stays disabled until something is added";

    // A picked game alone makes the editor dirty. Dirty does not mean savable: the save below
    // still fails for want of a name, and must store nothing.
    editor.working.gameIds = {"g1"};
    ASSERT_TRUE(collectionEditorDirty());
    EXPECT_FALSE(saveCollectionEditor()) << "a collection needs a name";
    EXPECT_TRUE(editor.nameMissing);
    EXPECT_TRUE(collections::load().empty());

    editor.working.name = "  Couch games ";
    ASSERT_TRUE(saveCollectionEditor());
    EXPECT_EQ(editor.working.name, "Couch games");
    EXPECT_FALSE(editor.isNew);
    EXPECT_FALSE(collectionEditorDirty());
    ASSERT_EQ(collections::load().size(), 1u);
    EXPECT_EQ(collections::load()[0].name, "Couch games");
    const std::vector<Key> after = rows();
    // collectionPlacement gives the row before the collection, so All here means the save put it
    // directly after All.
    EXPECT_EQ(collectionPlacement(after, editor.working.id)->kind, profiles::kAll);
    editor.working.name += "  ";
    EXPECT_FALSE(collectionEditorDirty()) << "trailing blanks are no change";

    // The next new collection follows the last collection row.
    const std::string first = editor.working.id;
    loadCollectionEditor("no such id");
    EXPECT_TRUE(editor.isNew);
    // An unknown id is not adopted; the new collection gets an id of its own.
    EXPECT_NE(editor.working.id, "no such id");
    ASSERT_TRUE(editor.placement);
    EXPECT_EQ(editor.placement->kind, profiles::kCollection);
    EXPECT_EQ(editor.placement->id, first);
}

TEST_F(CollectionsManager, MovingAGameDownAndUpAgainLeavesNoChange) {
    collections::upsert({"c", "Mine", {"a", "gone", "b", "c"}, {}});
    loadCollectionEditor("c");
    // "gone" is not shown: the buttons step over it.
    const std::vector<size_t> shown{0, 2, 3};
    changeShownGame(editor.working.gameIds, shown, 0, +1);
    EXPECT_EQ(editor.working.gameIds, (Strings{"b", "gone", "a", "c"}));
    EXPECT_TRUE(collectionEditorDirty());
    changeShownGame(editor.working.gameIds, shown, 1, -1);
    EXPECT_EQ(editor.working.gameIds, (Strings{"a", "gone", "b", "c"}));
    EXPECT_FALSE(collectionEditorDirty());
    changeShownGame(editor.working.gameIds, shown, 2, +1);  // the last line has no next one
    changeShownGame(editor.working.gameIds, shown, 1, 0);
    EXPECT_EQ(editor.working.gameIds, (Strings{"a", "gone", "c"}));
}

TEST_F(CollectionsManager, DraggingTheRowInTheSidebarIsNotAnEdit) {
    addEmulator({.id = "snes", .name = "Super Nintendo"});
    collections::upsert({"c", "Mine", {}, {}});
    loadCollectionEditor("c");
    profiles::placeAfter({profiles::kCollection, "c"}, Key{profiles::kRecent, ""}, rows());
    // The rows are read again after the move. Placement still equals the saved place, so both
    // follow to Recent and the editor stays clean.
    followSidebarPlacement(rows());
    EXPECT_EQ(title(editor.placement), "Recent");
    EXPECT_FALSE(collectionEditorDirty());

    // A place the user chose but did not save survives a drag.
    editor.placement = Key{profiles::kEmulator, "snes"};
    profiles::placeAfter({profiles::kCollection, "c"}, Key{profiles::kPcGames, ""}, rows());
    // Placement now differs from the saved place, so only the saved one follows the drag, and the
    // difference still counts as an edit.
    followSidebarPlacement(rows());
    EXPECT_EQ(title(editor.placement), "Super Nintendo");
    EXPECT_EQ(title(editor.savedPlacement), "PC Games");
    EXPECT_TRUE(collectionEditorDirty());
}

TEST_F(CollectionsManager, ThePromptSavesDiscardsOrKeepsEditing) {
    collections::upsert({"a", "First", {}, {}});
    collections::upsert({"b", "Second", {}, {}});
    loadCollectionEditor("a");
    editor.working.name = "Renamed";

    // Opening another collection with unsaved edits asks first.
    openCollectionEditor("b");
    EXPECT_TRUE(editor.askSave);
    EXPECT_EQ(editor.working.id, "a");
    // Keeping the edits also drops the waiting move, so it cannot run after a later answer.
    answerSaveCollectionPrompt(SavePromptAnswer::KeepEditing);
    EXPECT_EQ(editor.working.name, "Renamed");
    EXPECT_FALSE(editor.pendingAction);

    openCollectionEditor("b");
    answerSaveCollectionPrompt(SavePromptAnswer::Discard);
    EXPECT_EQ(editor.working.id, "b");
    EXPECT_EQ(collections::find("a")->name, "First");

    editor.working.name = "Second, renamed";
    openCollectionEditor("a");
    answerSaveCollectionPrompt(SavePromptAnswer::Save);
    EXPECT_EQ(collections::find("b")->name, "Second, renamed");
    EXPECT_EQ(editor.working.id, "a");

    // Saving without a name keeps the move waiting and asks for a name.
    editor.working.name = " ";
    // The blank name trims to nothing, so the save is refused and "a" stays loaded under its
    // stored name.
    openCollectionEditor("b");
    answerSaveCollectionPrompt(SavePromptAnswer::Save);
    EXPECT_EQ(editor.working.id, "a");
    EXPECT_TRUE(editor.nameMissing);
    EXPECT_TRUE(editor.pendingAction) << "the interrupted move does not run";
    EXPECT_EQ(collections::find("a")->name, "First");

    // A new collection closes on Discard before the move runs.
    resetCollectionEditor();
    // This draft was never stored, so Discard has no saved state to return to and closes the
    // editor instead.
    loadCollectionEditor("");
    editor.working.name = "Draft";
    openCollectionEditor("a");
    bool closedFirst = false;
    // Replaces the waiting move with a probe that records whether the editor was already closed
    // when it ran.
    editor.pendingAction = [&] { closedFirst = !collectionEditorState().open; };
    answerSaveCollectionPrompt(SavePromptAnswer::Discard);
    EXPECT_TRUE(closedFirst);
}

TEST_F(CollectionsManager, DeletingTheShownCollectionClosesTheEditor) {
    collections::upsert({"a", "First", {"g"}, {}});
    collections::upsert({"b", "Second", {"g"}, {}});
    // Ids match whatever their case: "A" loads "a". Had it started a new collection, deleting "a"
    // would not close the editor.
    loadCollectionEditor("A");
    // Any non-empty signature will do; the deletion must clear it so that the grid's tiles count
    // as out of date.
    libraryState().tilesSignature = "built";
    deleteCollection("a");
    EXPECT_FALSE(editor.open);
    EXPECT_TRUE(libraryState().tilesSignature.empty());
    ASSERT_EQ(collections::load().size(), 1u);
    EXPECT_EQ(collections::load()[0].gameIds, Strings{"g"}) << "other collections keep the game";

    // Cancel on an existing collection drops the edits and closes.
    loadCollectionEditor("b");
    editor.working.name = "Changed";
    // Discarding returns an existing collection to its saved state; the reset is what closes the
    // editor.
    discardCollectionEdits();
    resetCollectionEditor();
    EXPECT_FALSE(editor.open);
    EXPECT_EQ(collections::find("b")->name, "Second");
}

TEST_F(CollectionsManager, PlacementAndRowTitles) {
    addEmulator({.id = "snes", .name = "Super Nintendo"});
    collections::upsert({"c", "Mine", {}, {}});
    const std::vector<Key> list{{profiles::kCollection, "C"}, {profiles::kAll, ""}, {profiles::kCollection, "d"}};
    // "c" matches "C" at index 0, which has no row before it. An unlisted id gives the same empty
    // result, so callers cannot tell the two apart.
    EXPECT_FALSE(collectionPlacement(list, "c")) << "first in the library";
    EXPECT_EQ(collectionPlacement(list, "D")->kind, profiles::kAll);
    EXPECT_FALSE(collectionPlacement(list, "x"));

    struct Case {
        Key key;
        std::string title;
    };
    // Covers ids in another case, the texts standing in for missing entries, and a kind without a
    // title, which gives an empty string.
    const Case cases[] = {
        {{profiles::kRecent, ""}, "Recent"},          {{profiles::kAll, ""}, "All"},
        {{profiles::kPcGames, ""}, "PC Games"},       {{profiles::kEmulator, "SNES"}, "Super Nintendo"},
        {{profiles::kEmulator, "x"}, "Removed emulator"}, {{profiles::kGroup, "x"}, "Removed group"},
        {{profiles::kCollection, "c"}, "Mine"},       {{profiles::kCollection, "x"}, "Collection"},
        {{7, ""}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(title(c.key), c.title) << profiles::keyString(c.key);
}

}  // namespace
}  // namespace qn
