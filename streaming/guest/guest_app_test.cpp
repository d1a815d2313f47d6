/*
 * Checks the order in which a failing session reports itself, by recording the stop flag at the
 * moment each notice is posted.
 */
#include "streaming/guest/guest_app.h"

#include <gtest/gtest.h>

#include <vector>

namespace qn::guest {

TEST(GuestApp, FailTellsTheWindowThenStopsTheSession) {
    GuestApp app;
    EXPECT_EQ(app.statusText(), kGuestStartText);
    std::vector<std::pair<GuestMessage, bool>> seen;  // the notice, and whether the stop was set by then
    app.postMessage = [&](GuestMessage m) { seen.emplace_back(m, app.stopRequested.load()); };
    app.setStatus("Asking the host to pair\xE2\x80\xA6");
    app.fail("The host denied pairing.");
    EXPECT_EQ(app.statusText(), "The host denied pairing.");
    EXPECT_TRUE(app.failed);
    EXPECT_TRUE(app.stopRequested);
    // The second false is the point: fail posts its notice before it sets stopRequested, so the
    // window hears the reason first.
    const std::vector<std::pair<GuestMessage, bool>> expected = {{GuestMessage::kStatusChanged, false},
                                                                 {GuestMessage::kStatusChanged, false}};
    EXPECT_EQ(seen, expected);
    // An empty std::function would throw if called, so post must test it first.
    app.postMessage = nullptr;
    app.setStatus("no window: nothing is posted");
}

}  // namespace qn::guest
