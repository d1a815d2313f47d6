#include "library/ui/inspector.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "app/ui/test_support/key_frames.h"
#include "foundation/status.h"
#include "library/model/store.h"
#include "library/model/test_support/damaged_library.h"
#include "library/ui/library_state.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

int refusals() {
    int count = 0;
    for (const StatusMessage& line : recentStatus()) count += line.text.rfind("Could not save the library", 0) == 0;
    return count;
}

// Found on a damaged library, which refuses every write and says so: "Renamed Castle" typed into
// "Name in library" told its refusal once for each letter. It is told once for the edit.
TEST(Inspector, ARenameOnADamagedLibraryIsRefusedOncePerEdit) {
    test::TempDir dir("quarn-inspector");
    std::string why;
    ASSERT_TRUE(test::writeDamagedLibrary(dir.file("GameLibrary.db"), 2000, why)) << why;
    Store store;
    ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), why)) << why;
    StoreLock lock(store.mutex);
    ASSERT_TRUE(store.damage().has_value());
    ASSERT_FALSE(store.games.empty());
    LibraryState& state = libraryState();
    state = LibraryState{};
    state.detailsGameId = state.selectedGameId = store.games.front().id;
    state.focusRequestArea = static_cast<int>(FocusArea::Details);
    state.focusRequestPending = true;  // the focus on Play
    ui::KeyFrames keys([&]() QN_REQUIRES(store.mutex) {
        ImGui::SetNextWindowSize(ImVec2(400.0f, 700.0f));
        ImGui::Begin("details");
        drawInspector(store);
        ImGui::End();
    });
    keys.frames(3);
    const int before = refusals();
    // Down to the name field, Enter to edit it, the name, Enter.
    keys.tap(ImGuiKey_DownArrow);
    keys.tap(ImGuiKey_Enter);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the name field is not being edited";
    for (const char letter : std::string("Renamed Castle")) keys.type(std::string(1, letter), 1);
    keys.tap(ImGuiKey_Enter);
    EXPECT_EQ(refusals() - before, 1);
    store.close();
}

}  // namespace
}  // namespace qn
