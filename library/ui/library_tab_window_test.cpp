// The Library tab in a window on the test X server: the grid with its covers, the
// inspector, the collections editor and a walk driven by the controller alone. Each step keeps a
// picture under the build folder's "artifacts" folder for a person to look at.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/ui/gamepad_keys.h"
#include "app/ui/image_cache.h"
#include "app/ui/kit_services.h"
#include "app/ui/messages.h"
#include "app/ui/window_state.h"
#include "covers/image_download.h"
#include "covers/test_support/fake_web_service.h"
#include "covers/test_support/test_images.h"
#include "emulators/test_support/launch_test_support.h"
#include "extras/recommendations.h"
#include "extras/suggestions.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "library/logic/collections.h"
#include "library/logic/library_jobs.h"
#include "library/model/test_support/seed.h"
#include "library/ui/collection_editor.h"
#include "library/ui/collections_manager.h"
#include "library/ui/library_state.h"
#include "library/ui/library_tab.h"
#include "library/ui/remove_games.h"
#include "library/ui/test_support/library_fixture.h"
#include "testing/ui/test_window.h"

namespace qn {
namespace {

// A cover of solid colour with a lighter band, so covers and placeholders tell apart in a picture.
void writeCover(const std::string& path, int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    // Three bytes per pixel, rows from the top without padding, which is why the stride given to
    // the PNG writer is width * 3.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For the 120 by 160 covers of SetUp the band is rows 54 to 79, so 134 of the 160 rows
            // keep the cover's own colour for pixelsNear to count.
            const bool band = y > height / 3 && y < height / 2;
            unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = band ? 240 : r;
            p[1] = band ? 240 : g;
            p[2] = band ? 240 : b;
        }
    }
    // The PNG writer does not create folders, and it returns 0 when it fails. The ASSERT ends this
    // helper only, not the calling test.
    createDirectories(parentPath(path));
    ASSERT_NE(stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3), 0);
}

// Pixels of the picture close to the colour.
size_t pixelsNear(const std::string& picture, unsigned char r, unsigned char g, unsigned char b) {
    // Each channel may differ by up to 11, so a red of 200 matches 189 to 211. The bytes are
    // promoted to int before the subtraction, so a darker pixel gives a negative number and not a
    // wrapped one.
    return test::countPixels(picture, [&](const unsigned char* p) {
               return std::abs(p[0] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - b) < 12;
           }).matching;
}

// One window serves the whole suite, while SetUp seeds the library again for each test: twelve
// games with covers on "snes", one without a cover on "psx" and one from a storefront, 14 tiles in
// all.
class LibraryTabWindow : public test::LibraryFixture {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // A failure to open is only remembered here; SetUp then skips the tests one by one instead
        // of failing them.
        windowReady = qn::test::openTestWindow(error);
    }
    static void TearDownTestSuite() {
        if (windowReady) qn::test::closeTestWindow();
        windowReady = false;
    }

    void SetUp() override {
        if (!windowReady) GTEST_SKIP() << "no X server (DISPLAY) to open the window on";
        LibraryFixture::SetUp();
        // Messages other tests of this process left queued would cover the page.
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Ok);
        // Fixed cover width and titles keep the pixel counts below from depending on settings left
        // by other tests. controllerMode is put back for the same reason, since two of the tests
        // switch it on.
        Settings::instance().set("Library.CoverWidth", 150.0);
        Settings::instance().set("Library.ShowsTitles", true);
        Settings::instance().set("FirstRun.ChecksShown", true);
        ui::windowState().controllerMode = false;
        // The emulator is a recorder that notes the arguments it was started with. With "{rom}" as
        // the whole template, the last argument must be the game's ROM path, which is what the
        // tests that play a game compare.
        addEmulator({.id = "snes", .name = "Super Nintendo",
                     .executablePath = test::installRecorder(dir.file("emulator/snes-emu")),
                     .launchArgumentTemplate = "{rom}"});
        addEmulator({.id = "psx", .name = "PlayStation"});
        const char* titles[] = {"Chrono Trigger", "Donkey Kong Country", "EarthBound", "F-Zero", "Final Fantasy VI",
                                "Kirby Super Star", "Mega Man X", "Secret of Mana", "Star Fox", "Super Metroid",
                                "Super Mario World", "Zelda: A Link to the Past"};
        const unsigned char colours[][3] = {{200, 60, 60}, {60, 160, 70}, {70, 90, 200}, {200, 150, 40},
                                            {150, 60, 170}, {40, 160, 170}};
        int i = 0;
        for (const char* title : titles) {
            const std::string id = "snes" + std::to_string(i);
            const std::string cover = dir.file("covers/" + id + ".png");
            // Twelve titles share six colours, so each colour appears twice: the red one on
            // "snes0" and "snes6".
            const unsigned char* c = colours[i % 6];
            writeCover(cover, 120, 160, c[0], c[1], c[2]);
            test::writeTestFile(dir.file("roms/" + id + ".sfc"), "rom");
            addGame({.id = id, .title = title, .romPath = dir.file("roms/" + id + ".sfc"), .emulatorIDString = "snes",
                     .coverImageURLString = cover, .coverImageOptions = {cover}});
            ++i;
        }
        // no cover: placeholder
        addGame({.id = "psx0", .title = "Final Fantasy IX (Disc 1)", .romPath = dir.file("roms/ff9-1.cue"),
                 .emulatorIDString = "psx"});
        addGame({.id = "steam0", .title = "Portal 2", .romPath = "storefront/steam/620", .librarySourceID = "steam",
                 .storefrontGameID = "620", .storefrontInstalled = true});
        ui::requestTab(Tab::Library);
    }

    // One frame of the page as the frame loop draws it; pad: navigation inputs held down;
    // padKeys: keys of the pad-key table (Start, Back, the triggers...) held down.
    void frame(const std::map<ImGuiNavInput, float>& pad = {}, const std::string& picture = "",
               const std::set<int>& padKeys = {}) {
        test::beginTestFrame();
        // ImGui reads its inputs in NewFrame, so the navigation inputs, the pad keys and the
        // gamepad flag all have to be set before that call.
        ImGuiIO& io = ImGui::GetIO();
        for (const auto& [input, value] : pad) io.NavInputs[input] = value;
        // The whole table is written on every frame, so a key missing from padKeys is released and
        // a press never lasts into the next call by accident.
        for (int key = controller::kFirstPadKey; key < controller::kFirstPadKey + controller::kPadKeyCount; ++key) {
            controller::setPadKey(key, padKeys.count(key) > 0, padKeys.count(key) > 0 ? 1.0f : 0.0f);
        }
        controller::advancePadKeys(io.DeltaTime);
        // ImGui ignores gamepad navigation unless the backend reports a gamepad. The flag is only
        // added here, so frames without pad input leave it as it was.
        if (!pad.empty()) io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
        ImGui::NewFrame();
        test::drawTestPage({"Library", Tab::Library, drawLibraryTab});
        EXPECT_TRUE(test::endTestFrame(picture)) << picture;
    }
    // Frames until the condition holds; false when it never did.
    bool framesUntil(const std::function<bool()>& done, int limit = 600) {
        // A frame is drawn before each check, so state set just before the call gets at least one
        // frame to take effect. With a limit of 10 it gives up after ten frames.
        for (int i = 0; i < limit; ++i) {
            frame();
            if (done()) return true;
        }
        return false;
    }
    bool coversShown() {
        // The lock lasts for this check only. It must be free again before the next frame, because
        // drawLibraryTab takes it with try_to_lock and builds its tiles only when it succeeds.
        StoreLock lock(store.mutex);
        // The first six games cover all six colours. They come from SetUp, so findGame's result is
        // used without a null check.
        for (int i = 0; i < 6; ++i) {
            if (images::request(store.findGame("snes" + std::to_string(i))->coverImageURLString).texture == nullptr) {
                return false;
            }
        }
        return true;
    }
    // One press of a pad button: down for a frame, then up.
    void tap(ImGuiNavInput input) {
        // The second frame after the release gives a focus or section change asked for by the
        // press time to be drawn before the test looks at the state.
        frame({{input, 1.0f}});
        frame();
        frame();
    }
    // The triggers and similar keys go through the pad-key table and not through ImGui's
    // navigation inputs, so they need a tap of their own.
    void tapPadKey(int key) {
        frame({}, "", {key});
        frame();
        frame();
    }

    static inline bool windowReady = false;
};

TEST_F(LibraryTabWindow, GridWithCoversAndTheInspector) {
    ASSERT_TRUE(framesUntil([&] { return coversShown(); })) << "the covers never loaded";
    for (int i = 0; i < 3; ++i) frame();
    const std::string grid = test::artifactPath("library_grid.png");
    frame({}, grid);
    // Twelve "snes" games, "psx0" and "steam0".
    EXPECT_EQ(libraryState().tiles.size(), 14u);
    EXPECT_EQ(libraryState().sectionTitle, "All");
    EXPECT_GT(pixelsNear(grid, 200, 60, 60), 2000u) << "the red covers are drawn";
    EXPECT_GT(pixelsNear(grid, 48, 44, 42), 2000u) << "a game without a cover shows its placeholder";

    // Both ids name the same game because each frame hands the state to keepDetailsOnSelection. A
    // details id that is not empty makes drawGameSection narrow the grid and draw the inspector
    // beside it.
    libraryState().selectedGameId = "snes4";
    libraryState().detailsGameId = "snes4";
    for (int i = 0; i < 5; ++i) frame();
    const std::string inspector = test::artifactPath("library_inspector.png");
    frame({}, inspector);
    EXPECT_EQ(libraryState().detailsGameId, "snes4");
    EXPECT_GT(pixelsNear(inspector, 255, 140, 40), 100u) << "the selected cover's outline and the Play button";
}

TEST_F(LibraryTabWindow, AWebCoverIsDownloadedIntoTheCoverCacheAndShown) {
    test::FakeWebService server;
    // This yellow is far from the seeded covers: the nearest, 200, 150, 40, is 50 off in red and
    // 60 in green, well outside pixelsNear's tolerance. A match can only be the downloaded
    // picture.
    server.reply("/covers/ff9.png", test::bytesReply(test::solidPng(120, 160, 250, 210, 40)));
    const std::string address = server.url("/covers/ff9.png");
    Game game;
    {
        StoreLock lock(store.mutex);
        // A copy is taken under the lock and edited outside it; save then puts the changed game
        // back.
        game = *store.findGame("psx0");
    }
    game.coverImageURLString = address;
    game.coverImageOptions = {address};
    save(game);
    const ui::KitServices before = ui::kitServices();
    // Only the lookup of cached images is replaced; the other services stay as they were
    // connected.
    ui::KitServices withCovers = before;
    withCovers.cachedImagePath = covers::cachedImagePath;  // as the program connects it at start-up
    ui::connectKitServices(withCovers);

    const bool shown = framesUntil([&] { return images::request(address).texture != nullptr; });
    for (int i = 0; i < 3; ++i) frame();
    const std::string grid = test::artifactPath("library_web_cover.png");
    frame({}, grid);
    // Put back before the first ASSERT, since a failed ASSERT leaves the test at once and would
    // leave the changed services connected for the tests after it.
    ui::connectKitServices(before);
    ASSERT_TRUE(shown) << "the web cover never loaded";
    EXPECT_GT(pixelsNear(grid, 250, 210, 40), 2000u) << "the downloaded cover is drawn";
    EXPECT_TRUE(fileExists(covers::cacheFilePath(address)));
    // The cover is asked for on many frames, yet the server may see one request only.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(LibraryTabWindow, CollectionsEditor) {
    collections::upsert({"fav", "Favourites", {"snes0", "snes9", "snes2"}, {"storefront:steam"}});
    pickSection(Section::CollectionsManager, "");
    loadCollectionEditor("fav");
    // Changing the working copy alone makes the editor dirty. The check after the frames shows
    // that drawing the manager neither saves the edit nor loads the stored name over it.
    collectionEditorState().working.name = "Favourite games";
    for (int i = 0; i < 5; ++i) frame();
    const std::string picture = test::artifactPath("library_collections.png");
    frame({}, picture);
    EXPECT_TRUE(collectionEditorDirty());
    EXPECT_EQ(libraryState().section, Section::CollectionsManager);
    EXPECT_GT(pixelsNear(picture, 217, 128, 38), 50u) << "the accent buttons are drawn";
}

TEST_F(LibraryTabWindow, DiscoverShowsTheBuiltInRecommendationsWithTheirCovers) {
    // Cleared before the recommendations are loaded, so that none dismissed earlier is missing
    // from the 23 tiles expected below.
    Settings::instance().remove("Library.Recommendations.Dismissed");
    recs::load();
    // Steam's portrait images of the first recommendations, from a stand-in of Steam's image server.
    test::FakeWebService steamImages;
    // Kept in a named variable because the address set for the image server holds only as long as
    // this object lives.
    const test::ScopedEnvironment endpoint = steamImages.serve("steam_cdn");
    const unsigned char colours[][3] = {{40, 120, 200}, {200, 90, 40}, {90, 170, 80}};
    for (const int32_t id : {367520, 292030, 22380, 588650, 413150, 105600}) {
        // The colour follows from the id: 22380 and 105600 divide by 3 and get the blue 40, 120,
        // 200 that the picture is searched for, 292030 leaves 1, and the other three leave 2.
        const unsigned char* c = colours[id % 3];
        steamImages.reply("/steam/apps/" + std::to_string(id) + "/library_600x900_2x.jpg",
                          test::bytesReply(test::solidPng(120, 180, c[0], c[1], c[2]), "image/png"));
    }
    const ui::KitServices before = ui::kitServices();
    ui::KitServices withCovers = before;
    withCovers.cachedImagePath = covers::cachedImagePath;
    ui::connectKitServices(withCovers);
    pickSection(Section::Discover, "");
    const auto coversShown = [] {
        for (const LibraryTile& tile : libraryState().tiles) {
            if (!tile.coverUrl.empty() && images::request(tile.coverUrl).texture == nullptr &&
                !images::request(tile.coverUrl).failed) {
                return false;
            }
        }
        // Without this an empty list would pass at once, before the section's tiles are built.
        return !libraryState().tiles.empty();
    };
    const bool loaded = framesUntil(coversShown);
    for (int i = 0; i < 3; ++i) frame();
    const std::string picture = test::artifactPath("discover.png");
    frame({}, picture);
    ui::connectKitServices(before);
    ASSERT_TRUE(loaded) << "the covers never loaded";
    EXPECT_EQ(libraryState().sectionTitle, "Discover");
    ASSERT_EQ(libraryState().tiles.size(), 23u) << "the library owns none of the built-in recommendations";
    EXPECT_EQ(libraryState().tiles[0].id, "rec:hollow-knight") << "it is similar to Super Metroid, which the library has";
    EXPECT_GT(pixelsNear(picture, 40, 120, 200), 2000u) << "the covers are drawn";
    const auto first = recs::findSuggestion("hollow-knight");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reason, "Because you have Super Metroid");
}

TEST_F(LibraryTabWindow, ControllerWalkSwitchesSectionsOpensDetailsPlaysAndBacksOut) {
    LibraryState& state = libraryState();
    for (int i = 0; i < 3; ++i) frame();
    // Start on the sidebar's selected line, as B from a page would, then pick up the pad.
    state.focusRequestArea = static_cast<int>(FocusArea::Sidebar);
    // The flag is cleared when the area takes the focus, so waiting for it to drop proves that the
    // sidebar has the focus before the first D-pad press.
    state.focusRequestPending = true;
    ASSERT_TRUE(framesUntil([&] { return !state.focusRequestPending; }, 10));
    ui::windowState().controllerMode = true;
    frame();
    EXPECT_EQ(state.section, Section::All);

    // Moving over the sidebar with the pad switches sections at once.
    tap(ImGuiNavInput_DpadDown);
    EXPECT_EQ(state.section, Section::PcGames);
    // "steam0" is the one seeded game without an emulator, hence a single tile; going back up must
    // bring the 14 again.
    ASSERT_TRUE(framesUntil([&] { return state.tiles.size() == 1; }, 10));
    tap(ImGuiNavInput_DpadUp);
    EXPECT_EQ(state.section, Section::All);
    ASSERT_TRUE(framesUntil([&] { return state.tiles.size() == 14; }, 10));

    // A sends the focus into the grid, onto its first tile.
    tap(ImGuiNavInput_Activate);
    EXPECT_FALSE(state.focusRequestPending);
    EXPECT_EQ(state.focusArea, static_cast<int>(FocusArea::Content));
    EXPECT_EQ(state.selectedGameId, state.tiles[0].id);

    tap(ImGuiNavInput_DpadRight);
    tap(ImGuiNavInput_DpadRight);
    // Two steps right from tiles[0] end on tiles[2]. Its id is kept because the menu, the
    // inspector, the launch and both steps back are checked against it.
    const std::string third = state.tiles[2].id;
    EXPECT_EQ(state.selectedGameId, third) << "the D-pad moves the selection";

    tap(ImGuiNavInput_Activate);  // A opens the tile menu in controller mode
    tap(ImGuiNavInput_DpadDown);  // from "Play" to "Details..."
    frame({}, test::artifactPath("library_pad_menu.png"));
    tap(ImGuiNavInput_Activate);
    EXPECT_EQ(state.detailsGameId, third) << "Details... opens the inspector on the selected game";
    for (int i = 0; i < 3; ++i) frame();
    frame({}, test::artifactPath("library_pad_walk.png"));

    // RT moves the focus on into the details panel, onto its Play button; A plays the game.
    const std::string record = test::expectRecordAt(dir.file("record"));
    tapPadKey(controller::PadR2);
    EXPECT_EQ(state.focusArea, static_cast<int>(FocusArea::Details));
    tap(ImGuiNavInput_Activate);
    // The game runs as a process of its own, so its record has to be waited for; the ASSERT guards
    // the use of started below.
    const auto started = test::waitForRecord(record);
    ASSERT_TRUE(started) << "the game did not start";
    {
        StoreLock lock(store.mutex);
        EXPECT_EQ(started->args.back(), store.findGame(third)->romPath);
    }

    // B goes back to the grid, and B again closes the details.
    tap(ImGuiNavInput_Cancel);
    // The first B only moves the focus, so the inspector is still open on the same game. The
    // second closes it and must leave the selection where it was.
    EXPECT_EQ(state.focusArea, static_cast<int>(FocusArea::Content));
    EXPECT_EQ(state.detailsGameId, third);
    tap(ImGuiNavInput_Cancel);
    EXPECT_TRUE(state.detailsGameId.empty());
    EXPECT_EQ(state.selectedGameId, third);
    frame({}, test::artifactPath("library_pad_walk_back.png"));
}

TEST_F(LibraryTabWindow, ScanAFolderThenPlayFromTheGridWithThePad) {
    // An empty library and one game folder of the Super Nintendo emulator.
    removeGamesWhere([](const Game&) { return true; });
    Emulator snes;
    {
        StoreLock lock(store.mutex);
        snes = *store.findEmulator("snes");
    }
    // The file type and the folder belong together: the folder names "snes" as its emulator, and
    // "sfc" is the type its twelve files have.
    snes.supportedFileTypesCSV = "sfc";
    ASSERT_TRUE(store.upsertEmulator(snes));
    test::seed(store, GameFolder{.id = "f1", .emulatorID = "snes", .folderPath = dir.file("roms")});
    // The scan also imports the enabled storefronts: none here, so no store account is asked.
    Settings::instance().set("Storefronts.Enabled", nlohmann::json::array());
    LibraryState& state = libraryState();
    // Waiting for the empty grid first makes the later wait for 12 tiles prove that the scan added
    // them and that they are not the seeded ones.
    ASSERT_TRUE(framesUntil([&] { return state.tiles.empty(); }, 10));

    runScanPaths();  // what "Scan Paths" does
    ASSERT_TRUE(framesUntil([&] { return !ui::queuedMessages().empty(); })) << "the scan never reported";
    EXPECT_EQ(ui::queuedMessages().front().title, "Scan Paths");
    // rfind with position 0 tests only the start of the text, so more lines may follow the count.
    // The body is printed when the check fails.
    EXPECT_EQ(ui::queuedMessages().front().body.rfind("Added 12 game(s).", 0), 0u) << ui::queuedMessages().front().body;
    ASSERT_TRUE(framesUntil([&] { return state.tiles.size() == 12; }, 10));
    ui::windowState().controllerMode = true;
    tap(ImGuiNavInput_Activate);  // A on the message's button closes it
    // The message has to be gone before the next presses, or A would answer it instead of reaching
    // the grid.
    ASSERT_TRUE(framesUntil([&] { return ui::queuedMessages().empty(); }, 10));

    // Into the grid, A on the first tile opens its menu, and A on "Play" starts it.
    state.focusRequestArea = static_cast<int>(FocusArea::Content);
    // The focus is asked for directly, without a walk through the sidebar, and the wait makes sure
    // that the grid has taken it before A is pressed.
    state.focusRequestPending = true;
    ASSERT_TRUE(framesUntil([&] { return !state.focusRequestPending; }, 10));
    const std::string record = test::expectRecordAt(dir.file("record"));
    tap(ImGuiNavInput_Activate);
    tap(ImGuiNavInput_Activate);
    const auto started = test::waitForRecord(record);
    ASSERT_TRUE(started) << "the game did not start";
    EXPECT_EQ(started->args.back(), dir.file("roms/snes0.sfc")) << "Chrono Trigger comes first";
}

}  // namespace
}  // namespace qn
