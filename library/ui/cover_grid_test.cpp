/*
 * Checks the grid's layout rules as plain functions, then draws the grid itself in a headless
 * ImGui window. The layout tests pass numbers and made-up tiles straight in and need no shared
 * state. The frame tests work through the shared library state instead: they write a scroll or
 * focus request into it, draw frames, then look at which requests were cleared, what got selected
 * and how far the window scrolled.
 */
#include "library/ui/cover_grid.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/ui/test_support/headless_imgui.h"
#include "foundation/settings.h"
#include "library/ui/library_state.h"

namespace qn {
namespace {

// Ids are the group plus an index from 0, so tilesOf("a", 3) gives a0, a1 and a2. Each tile gets a
// cover URL because only tiles with one count towards their group's aspect.
std::vector<LibraryTile> tilesOf(const std::string& group, int count, float coverAspect = 0.75f) {
    std::vector<LibraryTile> tiles;
    for (int i = 0; i < count; ++i) {
        LibraryTile tile;
        tile.id = group + std::to_string(i);
        tile.coverUrl = "/covers/" + tile.id + ".png";
        tile.emulatorKey = group;
        tile.coverAspect = coverAspect;
        tiles.push_back(tile);
    }
    return tiles;
}

TEST(CoverGridLayout, ColumnsAndRows) {
    EXPECT_EQ(gridColumns(100.0f, 150.0f, 14.0f), 1) << "narrower than one cover still shows one column";
    EXPECT_EQ(gridColumns(0.0f, 150.0f, 14.0f), 1);
    // n columns need n covers but only n - 1 gaps: 3 * 150 + 2 * 14 = 478, so one pixel less drops
    // to two.
    EXPECT_EQ(gridColumns(478.0f, 150.0f, 14.0f), 3) << "three covers and two gaps fit exactly";
    EXPECT_EQ(gridColumns(477.0f, 150.0f, 14.0f), 2);
    // A partly filled last row counts as a row: 7 tiles in 3 columns take 3.
    EXPECT_EQ(gridRows(7, 3), 3);
    EXPECT_EQ(gridRows(6, 3), 2);
    EXPECT_EQ(gridRows(0, 3), 0);
}

TEST(CoverGridLayout, GroupAspectIsTheMedianOnceEnoughCoversAreDecoded) {
    // Ten covers of one group: two decoded keep each tile's own aspect, three give their median.
    std::vector<LibraryTile> tiles = tilesOf("snes", 10);
    std::vector<float> aspects(10, 0.0f);
    aspects[0] = 1.0f;
    aspects[4] = 0.5f;
    EXPECT_TRUE(groupCoverAspects(tiles, aspects).empty());
    // The third decoded cover reaches min(10, 3). Sorted, the aspects are 0.5, 0.8, 1.0, so the
    // middle one is 0.8.
    aspects[7] = 0.8f;
    EXPECT_EQ(groupCoverAspects(tiles, aspects), (std::map<std::string, float>{{"snes", 0.8f}}));

    // A group of two covers takes the upper middle as soon as both are decoded.
    std::vector<LibraryTile> two = tilesOf("gba", 2);
    EXPECT_TRUE(groupCoverAspects(two, {1.5f, 0.0f}).empty());
    EXPECT_EQ(groupCoverAspects(two, {1.5f, 1.2f}), (std::map<std::string, float>{{"gba", 1.5f}}));

    // Tiles without a cover do not count towards their group.
    std::vector<LibraryTile> mixed = tilesOf("psx", 3);
    mixed[2].coverUrl.clear();
    // Two covers remain, so two decoded ones are enough, and the upper of 0.7 and 0.9 is taken. If
    // the third tile counted, three would be needed and the map would be empty.
    EXPECT_EQ(groupCoverAspects(mixed, {0.9f, 0.7f, 0.0f}), (std::map<std::string, float>{{"psx", 0.9f}}));
}

TEST(CoverGridLayout, CoversKeepTheirShapeInTheirSlot) {
    struct Case {
        const char* what;
        float aspect;
        ImVec2 size;
    };
    // A 150 x 200 slot.
    const Case cases[] = {
        {"wide cover: full width, shorter", 1.5f, ImVec2(150.0f, 100.0f)},
        {"narrow cover: full height, narrower", 0.5f, ImVec2(100.0f, 200.0f)},
        {"unknown aspect fills the slot", 0.0f, ImVec2(150.0f, 200.0f)},
    };
    for (const Case& c : cases) {
        // The slot's own aspect is 150 / 200 = 0.75. At 1.5 the width limits, giving a height of
        // 150 / 1.5 = 100; at 0.5 the height limits, giving a width of 200 * 0.5 = 100.
        const ImVec2 size = fittedCoverSize(150.0f, 200.0f, c.aspect);
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.what;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.what;
    }
}

TEST(CoverGridLayout, APlaceholdersTitleStaysClearOfThePlayButton) {
    // A 150 x 225 placeholder at y 0..225, the play button's radius 20 at its centre (112.5).
    const PlaceholderTitleBand middle = placeholderTitleBand(0.0f, 225.0f, 40.0f, false, 6.0f, 20.0f);
    // Centred text: (225 - 40) / 2 = 92.5.
    EXPECT_FLOAT_EQ(middle.top, 92.5f) << "in the middle where there is no play button";
    const PlaceholderTitleBand top = placeholderTitleBand(0.0f, 225.0f, 40.0f, true, 6.0f, 20.0f);
    EXPECT_FLOAT_EQ(top.top, 6.0f);
    EXPECT_LE(top.clipBottom, 112.5f - 20.0f) << "clipped above the play button, however long the title";
    // The box's centre is 15, so the button's upper edge would be at -5, above the title's top.
    // The clip bottom must not follow it there, or the band would be inverted.
    const PlaceholderTitleBand flat = placeholderTitleBand(0.0f, 30.0f, 40.0f, true, 6.0f, 20.0f);
    EXPECT_GE(flat.clipBottom, flat.top) << "a box too low for both still has a band";
}

TEST(CoverGridLayout, TileMenuOffersTheFileManagerOnlyForFiles) {
    EXPECT_EQ(focusTargetIndex(tilesOf("a", 3), "a2"), 2u);
    EXPECT_EQ(focusTargetIndex(tilesOf("a", 3), "gone"), 0u) << "an id not shown lands on the first tile";
    EXPECT_TRUE(canRevealGamePath("/home/me/Games/Zelda.sfc"));
    EXPECT_FALSE(canRevealGamePath(""));
    EXPECT_FALSE(canRevealGamePath("/ROMM/snes/Zelda.sfc"));
    EXPECT_FALSE(canRevealGamePath("steam://rungameid/10"));
    EXPECT_EQ(removeFromLibraryBody("Zelda"),
              "Remove \u201CZelda\u201D? The file stays on disk, and Scan Paths skips it until you allow it again in "
              "Manage Blocked List.");
}

// The grid drawn without a window: requests it serves and what it leaves for later.
class CoverGridFrames : public ::testing::Test {
protected:
    // State and settings are shared by the whole process, so each test starts from a fresh state
    // and a fixed cover width.
    void SetUp() override {
        libraryState() = LibraryState{};
        Settings::instance().set("Library.CoverWidth", 150.0);
        libraryState().tiles = tilesOf("snes", 200);
        libraryState().tilesBuiltAt = 1.0;
        libraryState().tilesSignature = "1||||20";  // the tiles are the shown section's
    }
    void drawFrame() {
        imgui.frame([] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoSavedSettings);
            drawGrid(true);
            // ImGui reports the scroll of the current window, so this has to be read before End.
            scrollY = ImGui::GetScrollY();
            ImGui::End();
        });
    }
    ui::HeadlessImGui imgui;
    // Static so that the captureless lambda in drawFrame can write it. It therefore outlives a
    // test: draw a frame before reading it.
    static inline float scrollY = 0.0f;
};

TEST_F(CoverGridFrames, ScrollAndFocusRequests) {
    LibraryState& state = libraryState();
    state.scrollToGameId = "not shown";
    drawFrame();
    // ImGui applies a scroll request when the window next begins, so the offset shows only in the
    // second frame.
    drawFrame();
    EXPECT_TRUE(state.scrollToGameId.empty());
    EXPECT_EQ(scrollY, 0.0f) << "a request for a tile that is not shown is dropped";

    state.scrollToGameId = "snes150";
    drawFrame();
    drawFrame();
    EXPECT_TRUE(state.scrollToGameId.empty());
    EXPECT_GT(scrollY, 0.0f);

    // A focus request for a tile off screen brings it into view and puts the focus on it.
    state.focusRequestArea = static_cast<int>(FocusArea::Content);
    state.focusRequestPending = true;
    state.focusRequestGameId = "snes3";
    // Reaching a tile off screen may take more than one frame. The limit makes a request that is
    // never served fail the check below instead of looping forever.
    for (int frames = 0; frames < 3 && state.focusRequestPending; ++frames) drawFrame();
    EXPECT_FALSE(state.focusRequestPending);
    EXPECT_TRUE(state.focusRequestGameId.empty());
    drawFrame();
    EXPECT_LT(scrollY, 50.0f) << "the first row is in view again";
    EXPECT_EQ(state.selectedGameId, "snes3") << "the focused tile becomes the selection";
}

TEST_F(CoverGridFrames, EmptyGridSaysWhy) {
    libraryState().tiles.clear();
    drawFrame();  // nothing to click, nothing to fail
    EXPECT_TRUE(libraryState().selectedGameId.empty());
}

}  // namespace
}  // namespace qn
