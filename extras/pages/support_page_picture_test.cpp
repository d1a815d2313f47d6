// The Support page as the real renderer draws it on the test X server, with the maker's apps from
// a loopback stand-in of the maker's site and of Google Play, icons and screenshots included. The
// pictures are kept under the build folder's "artifacts" folder for a person to look at.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "app/ui/image_cache.h"
#include "app/ui/kit_services.h"
#include "covers/image_download.h"
#include "covers/test_support/test_images.h"
#include "extras/pages/support_page.h"
#include "extras/test_support/support_testing.h"
#include "testing/scoped_environment.h"
#include "testing/ui/test_window.h"
#include "testing/ui/test_window_suite.h"

namespace qn {
namespace {

using test::FakeMakerSite;

// Draws the Support page with the real renderer, saves a frame as a picture and counts pixels of
// known colours in it. The fixture serves one-colour icons and screenshots from a loopback site
// and connects the image cache so that the page can load them. A test draws one frame first, since
// that builds the tab bar and starts the refresh, then selects the Apps tab, waits for the refresh
// and draws on until the images are in.
struct PictureApp {
    const char* name;
    const char* summary;
    unsigned char colour[3];
    int screenshots;
};

const PictureApp kApps[] = {
    {"Tile Match", "Match tiles against the clock in short, calm rounds.", {230, 120, 40}, 4},
    {"Pocket Notes", "Quick notes that sync between your phone and your computer.", {60, 150, 230}, 3},
    {"Night Clock", "A dim bedside clock with gentle alarms.", {120, 200, 90}, 0},
};

class SupportPagePicture : public test::TestWindowSuite {
protected:
    void SetUp() override {
        test::TestWindowSuite::SetUp();
        // The base may skip the test, and then nothing below is set up. TearDown checks the same
        // flag, so it does not connect the still default services in "before".
        if (IsSkipped()) return;
        test::resetSupportState();
        const std::string base = site.service.baseUrl();
        std::string cards;
        for (size_t i = 0; i < std::size(kApps); ++i) {
            const PictureApp& app = kApps[i];
            const std::string id = "com.prentil.app" + std::to_string(i);
            const unsigned char* c = app.colour;
            const std::string icon = "/icon/" + std::to_string(i) + ".png";
            site.service.reply(icon, test::bytesReply(test::solidPng(96, 96, c[0], c[1], c[2])));
            std::vector<std::string> shots;
            for (int j = 0; j < app.screenshots; ++j) {
                const std::string shot = "/shot/" + std::to_string(i) + "-" + std::to_string(j) + ".png";
                // Each screenshot is 20 brighter in red and blue than the one before it, as half
                // of 40 is added per step. For the first app red runs 115, 135, 155, 175, so the
                // tolerance of less than 12 in pixelsNear tells neighbours apart.
                const unsigned char shade = static_cast<unsigned char>(40 * j);
                site.service.reply(shot, test::bytesReply(test::solidPng(180, 320, c[0] / 2 + shade / 2, c[1] / 2,
                                                                          c[2] / 2 + shade / 2)));
                shots.push_back(base + shot);
            }
            site.listing(id, test::listingPage(app.name, base + icon, app.summary, shots, "4.6", "Prentil"));
            cards += FakeMakerSite::card(app.name, app.summary, FakeMakerSite::playLink(id));
        }
        site.homePage(cards);
        before = ui::kitServices();
        // A copy with one entry replaced; the saved original goes back in TearDown, so later tests
        // are not affected.
        ui::KitServices withCovers = before;
        withCovers.cachedImagePath = covers::cachedImagePath;  // as the program connects it at start-up
        ui::connectKitServices(withCovers);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        ui::connectKitServices(before);
        test::resetSupportState();
    }

    bool frame(const std::string& picture = "") {
        test::beginTestFrame();
        ImGui::NewFrame();
        test::drawTestPage({"Library", Tab::Library, drawSupportPage});
        return test::endTestFrame(picture);
    }
    bool framesUntil(const std::function<bool()>& done) {
        // The limit of 600 frames turns an image that does not arrive into a failed test instead
        // of an endless loop. A frame that fails ends the wait at once.
        for (int i = 0; i < 600; ++i) {
            if (!frame()) return false;
            if (done()) return true;
        }
        return false;
    }
    // Opens the tab of the page's tab bar with that label from the next frame on.
    static void selectTab(const char* label) {
        // Works on the tab bars ImGui already holds, so the page must have been drawn once before.
        // ImGui applies the requested tab at the bar's next layout.
        ImGuiContext& g = *GImGui;
        for (ImGuiTabBar& bar : g.TabBars.Buf) {
            for (ImGuiTabItem& tab : bar.Tabs) {
                if (std::string(bar.GetTabName(&tab)) == label) bar.NextSelectedTabId = tab.ID;
            }
        }
    }
    static bool loaded(const std::string& address) {
        const images::Lookup lookup = images::request(address);
        // A failed load counts as finished too, which ends the wait; the pixel counts then decide
        // the test.
        return lookup.texture != nullptr || lookup.failed;
    }

    FakeMakerSite site;
    test::ScopedEnvironment locale{"LC_ALL", "C"};
    ui::KitServices before;
};

size_t pixelsNear(const std::string& picture, int r, int g, int b) {
    return test::countPixels(picture, [&](const unsigned char* p) {
               return std::abs(p[0] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - b) < 12;
           }).matching;
}

TEST_F(SupportPagePicture, AppsWithIconsAndScreenshots) {
    ASSERT_TRUE(frame());
    selectTab("Apps");
    ASSERT_TRUE(test::supportRefreshDone());
    const bool shown = framesUntil([] {
        const std::vector<support::App> apps = test::supportApps();
        if (apps.size() != std::size(kApps)) return false;
        for (const support::App& app : apps) {
            if (!loaded(app.listing.icon)) return false;
            for (const std::string& shot : app.listing.screenshots) {
                if (!loaded(shot)) return false;
            }
        }
        return true;
    });
    ASSERT_TRUE(shown) << "the icons and screenshots never loaded";
    // The wait can end on a frame that was drawn before the last texture was ready, so a few more
    // frames come before the picture.
    for (int i = 0; i < 3; ++i) frame();
    const std::string picture = test::artifactPath("support_apps.png");
    ASSERT_TRUE(frame(picture));
    for (const PictureApp& app : kApps) {
        EXPECT_GT(pixelsNear(picture, app.colour[0], app.colour[1], app.colour[2]), 2000u) << app.name << "'s icon";
    }
    // Half of 230, 120, 40 is 115, 60, 20, the first screenshot's colour with no shade added.
    EXPECT_GT(pixelsNear(picture, kApps[0].colour[0] / 2, kApps[0].colour[1] / 2, kApps[0].colour[2] / 2), 5000u)
        << "the first screenshot of the first strip";
    EXPECT_NE(ImGui::GetFont()->FindGlyphNoFallback(0x20AC), nullptr) << "a euro locale's tab label has its glyph";
}

TEST_F(SupportPagePicture, AppWindowWithALargeScreenshot) {
    ASSERT_TRUE(frame());
    selectTab("Apps");
    ASSERT_TRUE(test::supportRefreshDone());
    {
        support::SupportState& s = support::state();
        // The lock ends with this block, before the next frame draws the page from the same
        // record.
        MutexLock lock(s.mutex);
        s.selectedApp = 1;  // Pocket Notes, as a press on its second thumbnail leaves it
        s.selectedShot = 1;
    }
    const bool shown = framesUntil([] {
        const std::vector<support::App> apps = test::supportApps();
        return apps.size() == std::size(kApps) && loaded(apps[1].listing.icon) &&
               loaded(apps[1].listing.screenshots[1]);
    });
    ASSERT_TRUE(shown) << "the screenshot never loaded";
    for (int i = 0; i < 3; ++i) frame();
    const std::string picture = test::artifactPath("support_app_window.png");
    ASSERT_TRUE(frame(picture));
    const unsigned char* c = kApps[1].colour;
    // Half of 60, 150, 230 plus 20 in red and blue gives 50, 75, 135. The bound of 58800 pixels is
    // above the 57600 of the 180 by 320 source image, so the screenshot has to be drawn enlarged
    // to pass.
    EXPECT_GT(pixelsNear(picture, c[0] / 2 + 20, c[1] / 2, c[2] / 2 + 20), 280 * 420 / 2)
        << "the large screenshot in the app window";
}

}  // namespace
}  // namespace qn
