// The Storefront Manager page and the sign-in windows as the real renderer draws them on the test X
// server. The pictures are kept under the build folder's "artifacts" folder for a person to look
// at; the QR code's drawn modules are read back and compared with the encoder's.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include <cstdlib>
#include <mutex>

#include "app/ui/tab_pages.h"
#include "library/model/game.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "storefronts/accounts.h"
#include "storefronts/ui/qr_code.h"
#include "storefronts/ui/sign_in_state.h"
#include "storefronts/ui/sign_in_tasks.h"
#include "storefronts/ui/storefront_panel.h"
#include "storefronts/ui/storefront_windows.h"
#include "testing/keyring_lock.h"
#include "testing/temp_dir.h"
#include "testing/ui/test_window.h"
#include "testing/ui/test_window_suite.h"

namespace qn {
namespace {

constexpr const char* kChallenge = "https://s.team/q/1/8456392010564731298";

// The QR code alone, at a known place.
void drawQrAt100() {
    ImGui::SetCursorScreenPos(ImVec2(100.0f, 100.0f));
    drawQrCode(kChallenge, 260.0f);
}

class StorefrontPictures : public test::TestWindowSuite {
protected:
    void SetUp() override {
        TestWindowSuite::SetUp();
        if (IsSkipped()) return;
        std::string error;
        ASSERT_TRUE(library.open(dir.file("GameLibrary.db"), error)) << error;
        steamSignInPopup() = SteamSignInPopup{};
        pasteSignInPopup() = PasteSignInPopup{};
        storefrontNotice().clear();
        // The pictures show states; no sign-in task may start and ask a store.
        setSignInJobStarterForTesting([this](std::function<void()>) { ++startedTasks; });
    }
    void TearDown() override {
        setSignInJobStarterForTesting(nullptr);
        steamSignInPopup() = SteamSignInPopup{};
        pasteSignInPopup() = PasteSignInPopup{};
        library.close();
    }

    // A few frames of the page with the sign-in windows over it; the last one kept as the picture,
    // and the texts of the first sign-in window drawn in it in windowTexts.
    std::string draw(const char* name, void (*page)() = drawStorefrontPanel) {
        const std::string picture = test::artifactPath(name);
        for (int frame = 0; frame < 6; ++frame) {
            const bool last = frame == 5;
            test::beginTestFrame();
            ImGui::NewFrame();
            test::drawTestPage({"Library", Tab::Library, page});
            if (last) {
                drawWindowsKeepingTexts();
            } else {
                drawStorefrontWindows();
            }
            EXPECT_TRUE(test::endTestFrame(last ? picture : ""));
        }
        return picture;
    }
    // The sign-in windows; ImGui's copy of what they draw, which it hands to the clipboard as the
    // first of them ends, is kept in windowTexts instead.
    void drawWindowsKeepingTexts() {
        ImGuiIO& io = ImGui::GetIO();
        const auto clipboard = io.SetClipboardTextFn;
        void* const clipboardUser = io.ClipboardUserData;
        windowTexts.clear();
        io.SetClipboardTextFn = [](void* texts, const char* text) { *static_cast<std::string*>(texts) = text; };
        io.ClipboardUserData = &windowTexts;
        ImGui::LogToClipboard();
        drawStorefrontWindows();
        ImGui::LogFinish();  // where no window was drawn
        io.SetClipboardTextFn = clipboard;
        io.ClipboardUserData = clipboardUser;
    }

    static size_t pixels(const std::string& picture, bool (*match)(const unsigned char*)) {
        return test::countPixels(picture, match).matching;
    }
    // The same within the window of that title, as the last frame placed it.
    static size_t pixelsIn(const std::string& picture, const char* window, bool (*match)(const unsigned char*)) {
        const ImGuiWindow* shown = ImGui::FindWindowByName(window);
        if (shown == nullptr) return 0;
        const ImVec2 end(shown->Pos.x + shown->Size.x, shown->Pos.y + shown->Size.y);
        return test::countPixels(picture, static_cast<int>(shown->Pos.x), static_cast<int>(shown->Pos.y),
                                 static_cast<int>(end.x), static_cast<int>(end.y), match)
            .matching;
    }
    static bool red(const unsigned char* p) { return p[0] > 230 && p[1] > 95 && p[1] < 135 && p[2] > 80 && p[2] < 125; }
    static bool black(const unsigned char* p) { return p[0] < 10 && p[1] < 10 && p[2] < 10; }
    // An accent button's face (217, 128, 38), enabled: a disabled one is blended with the window.
    static bool accent(const unsigned char* p) {
        return std::abs(p[0] - 217) < 8 && std::abs(p[1] - 128) < 8 && std::abs(p[2] - 38) < 8;
    }

    int startedTasks = 0;
    std::string windowTexts;
    test::KeyringLock keyring;
    test::TempDir dir{"quarn-storefront-pictures"};
    Store& library = Store::instance();
};

TEST_F(StorefrontPictures, ThePageWithCounts) {
    for (int i = 0; i < 12; ++i) {
        const std::string id = "epic-" + std::to_string(i);
        test::seed(library, Game{.id = id, .title = id, .librarySourceID = "epic", .storefrontGameID = id,
                                 .storefrontInstalled = i < 9});
    }
    storefrontNotice() = "Signed in to Steam. Import to add your whole library.";
    const std::string picture = draw("storefront_page.png");
    EXPECT_GT(pixels(picture, [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }), 3000u)
        << "the page's texts";
}

TEST_F(StorefrontPictures, SteamFormWithAnError) {
    openSteamSignIn();
    steamSignInPopup().accountName = "gaben";
    steamSignInPopup().password = "secret";
    steamSignInPopup().error = "Incorrect account name or password.";
    const std::string picture = draw("steam_sign_in_form.png");
    EXPECT_GT(pixels(picture, red), 30u) << "the error in red";
}

TEST_F(StorefrontPictures, SteamCodeEntry) {
    openSteamSignIn();
    SteamSignInPopup& popup = steamSignInPopup();
    popup.confirming = true;
    popup.stepState = storefronts::SteamSignInState::NeedsEmailCode;
    popup.stepDetail = "example.com";
    popup.guardCode = "AB12C";
    const std::string picture = draw("steam_sign_in_code.png");
    for (const char* text : {"Steam emailed a code to your address at example.com. Enter it below.", "{ AB12C }",
                             "Submit Code"}) {
        EXPECT_NE(windowTexts.find(text), std::string::npos) << text << "\nnot among the windows' texts:\n"
                                                              << windowTexts;
    }
    EXPECT_GT(pixelsIn(picture, "Sign in to Steam", accent), 500u) << "Submit Code, enabled for the code typed";
}

TEST_F(StorefrontPictures, SteamQrCode) {
    openSteamSignIn();
    draw("steam_sign_in_qr.png");
    // The QR tab as a click on it selects it, with a code Steam sent.
    SteamSignInPopup& popup = steamSignInPopup();
    popup.mode = 1;
    popup.challengeUrl = kChallenge;
    ImGuiWindow* window = ImGui::FindWindowByName("Sign in to Steam");
    ASSERT_NE(window, nullptr);
    const ImGuiID bar = ImHashStr("steammode", 0, window->ID);
    ImGuiTabBar* tabs = GImGui->TabBars.GetByKey(bar);
    ASSERT_NE(tabs, nullptr);
    tabs->NextSelectedTabId = ImHashStr("QR code", 0, bar);
    const std::string picture = draw("steam_sign_in_qr.png");
    EXPECT_EQ(popup.challengeUrl, kChallenge);
    EXPECT_EQ(startedTasks, 0) << "nothing asked Steam for a code";
    EXPECT_GT(pixels(picture, black), 10000u) << "the QR code's dark modules";
}

TEST_F(StorefrontPictures, QrModulesAreTheEncodersModules) {
    const std::optional<QrModules> modules = qrModules(kChallenge);
    ASSERT_TRUE(modules);
    const std::string picture = draw("qr_code.png", drawQrAt100);
    int width = 0, height = 0, channels = 0;
    unsigned char* rgba = stbi_load(picture.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(rgba, nullptr);
    const float cell = 260.0f / static_cast<float>(modules->size + 8);
    const auto darkAt = [&](float x, float y) {
        const unsigned char* p = rgba + (static_cast<int>(y) * width + static_cast<int>(x)) * 4;
        return p[0] < 128;
    };
    int wrong = 0;
    for (int y = -4; y < modules->size + 4; ++y) {
        for (int x = -4; x < modules->size + 4; ++x) {
            const bool expected = x >= 0 && y >= 0 && x < modules->size && y < modules->size && modules->at(x, y);
            const float cx = 100.0f + (static_cast<float>(x + 4) + 0.5f) * cell;
            const float cy = 100.0f + (static_cast<float>(y + 4) + 0.5f) * cell;
            if (darkAt(cx, cy) != expected) ++wrong;
        }
    }
    stbi_image_free(rgba);
    EXPECT_EQ(wrong, 0) << "modules (and the white quiet zone) drawn differently from the encoder's";
    EXPECT_FALSE(qrModules(std::string(8000, 'x'))) << "a text that fits no QR code";
}

TEST_F(StorefrontPictures, PasteWindow) {
    pasteSignInPopup() = PasteSignInPopup{true, Storefront::GOG, "https://embed.gog.com/on_login_success?code=",
                                          false, "GOG sign-in expired. Sign in again.",
                                          "The built-in sign-in window needs WebKitGTK (libwebkit2gtk-4.1-0).", ""};
    const std::string picture = draw("paste_sign_in.png");
    EXPECT_GT(pixels(picture, red), 30u);
}

}  // namespace
}  // namespace qn
