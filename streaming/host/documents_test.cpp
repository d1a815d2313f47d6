/*
 * Checks the seat arithmetic of the session document and the optional fields of the server
 * information, on a bare Session and a Host that is never started. Both builders get the default
 * IdView, so ids appear in full and can be compared directly.
 */
#include "streaming/host/documents.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/paths.h"
#include "streaming/host/host_record.h"
#include "streaming/host/stream_limits.h"

namespace qn::host {
namespace {

using nlohmann::json;

TEST(Documents, SessionDocumentFollowsWhoIsPlayerOne) {
    Session session = Session::create();
    session.join(kLocalDeviceId, "PC", 1, kLocalKind);
    json fresh = sessionJson(session);
    // The exact key counts, 12 here and 7 for a seat, make a field added or dropped fail the test
    // until it is updated.
    EXPECT_EQ(fresh.size(), 12u);
    ASSERT_EQ(fresh["seats"].size(), 1u);
    EXPECT_EQ(fresh["seats"][0].size(), 7u);
    EXPECT_EQ(fresh["seats"][0]["wantsVideo"], false);
    EXPECT_EQ(fresh["remotePlayers"], 0);
    EXPECT_EQ(fresh["maxRemotePlayers"], 7);
    EXPECT_EQ(fresh["openSeats"], 7);
    EXPECT_EQ(fresh["hostPlayerSeated"], true);
    EXPECT_EQ(fresh["localHostPlaying"], true);
    EXPECT_TRUE(fresh["cursorOwnerDeviceId"].is_null());

    session.join("a", "A", 0, "companion");
    // The PC gives up its place when another device becomes Player 1, so the remote limit goes
    // from 7 to 8.
    session.choosePlayerOne("a", "PC");
    json picked = sessionJson(session);
    EXPECT_EQ(picked["hostPlayerDeviceId"], "a");
    EXPECT_EQ(picked["hostPlayerSeated"], true);
    EXPECT_EQ(picked["localHostPlaying"], false);
    EXPECT_EQ(picked["maxRemotePlayers"], 8);
    EXPECT_EQ(picked["capacityNote"],
              "8 slots: this PC is not playing, so up to 8 devices can join. Player 1 is the device picked on this PC.");

    session.choosePlayerOne("b", "PC");  // a device that has not joined
    EXPECT_EQ(sessionJson(session)["hostPlayerSeated"], false);
    // "a" is still a member, so six more make seven and 8 - 7 leaves one seat open. "b" then takes
    // it, and all eight members are remote because the PC is not among them.
    for (int i = 0; i < 6; ++i) session.join("x" + std::to_string(i), "X", 0, "companion");
    EXPECT_EQ(sessionJson(session)["openSeats"], 1);
    session.join("b", "B", 0, "companion");
    json full = sessionJson(session);
    EXPECT_EQ(full["openSeats"], 0);
    EXPECT_EQ(full["remotePlayers"], 8);
    EXPECT_EQ(full["hostPlayerSeated"], true);
    EXPECT_EQ(full["seats"][0]["deviceId"], "a");  // joining order, whatever the seats
}

TEST(Documents, ServerInformationCarriesTheRateOnlyOnceMeasured) {
    Host host;
    // Without a session the document still names a Player 1: it falls back to this PC's id.
    json info = serverInfoJson(host);
    EXPECT_TRUE(info["session"].is_null());
    EXPECT_EQ(info["hostPlayerDeviceId"], "host-local");
    EXPECT_EQ(info["hostname"], computerName());
    EXPECT_TRUE(info["wakeAddresses"].is_array());
    EXPECT_FALSE(info.contains("bitrate"));
    EXPECT_FALSE(info.contains("targetBitrate"));
    // Set by hand in place of a capture thread's measurement; any value above 0 makes both rate
    // fields appear.
    host.media.measuredBitrate = 5000000;
    json measured = serverInfoJson(host);
    EXPECT_EQ(measured["bitrate"], 5000000);
    EXPECT_EQ(measured["targetBitrate"], targetBitrate.load());
}

}  // namespace
}  // namespace qn::host
