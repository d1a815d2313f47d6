// The whole road of a direct stream: this test hosts (the real host, capturing an X server of its
// own and the sound server's output) and runs the program as a headless guest, which pairs, is
// approved, plays 120 pictures and the sound, sends its controller and leaves.
#include <cmath>
#include <optional>

#include "foundation/paths.h"
#include "streaming/guest/test_support/guest_live.h"
#include "testing/media/tone_player.h"

namespace qn::host::live {
namespace {

// How often the left channel crosses zero per second in the loudest stretch of a 48 kHz stereo
// recording; 0 when it holds no sound.
double crossingsPerSecond(const std::string& raw) {
    std::vector<int16_t> left;
    for (size_t i = 0; i + 3 < raw.size(); i += 4) {
        left.push_back(static_cast<int16_t>(static_cast<uint8_t>(raw[i]) | static_cast<uint8_t>(raw[i + 1]) << 8));
    }
    const size_t window = 4800;  // 100 ms
    size_t best = 0;
    double bestEnergy = 0;
    for (size_t start = 0; start + window <= left.size(); start += window) {
        double energy = 0;
        for (size_t i = start; i < start + window; ++i) energy += std::abs(static_cast<double>(left[i]));
        if (energy > bestEnergy) bestEnergy = energy, best = start;
    }
    if (bestEnergy / window < 1000) return 0;
    int crossings = 0;
    for (size_t i = best + 1; i < best + window; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    return crossings / 0.1;
}

class GuestEndToEnd : public LiveGuest {
protected:
    // A guest paired by an earlier test in this process joins without asking. A pairing request
    // is posted as a status line after the callback.
    void approveWhenAsked() {
        ASSERT_TRUE(recorder.waitUntil(
            [&] { return !pairRequested().empty() || recorder.count("Player 2 joined.") > 0; }));
        const std::string id = pairRequested();
        if (!id.empty()) approvePairing(id);
    }
    std::unique_ptr<Child> startGuest(std::vector<std::string> options) {
        return startProgram("127.0.0.1", std::move(options));
    }
};

TEST_F(GuestEndToEnd, TheHeadlessGuestPlaysPictureSoundAndPadThenLeaves) {
    ASSERT_TRUE(screen.running()) << screen.why();
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    test::TonePlayer tone(1000);
    ASSERT_TRUE(tone.waitUntilPlaying()) << tone.why();

    startHostNotingPairRequest();
    const std::string picture = guestData.file("last.png");
    const auto guest = startGuest({"--frames", "120", "--dump-frame", picture});
    ASSERT_TRUE(guest->started());
    approveWhenAsked();
    EXPECT_TRUE(recorder.waitFor("Player 2 joined."));
    EXPECT_TRUE(recorder.waitFor("Virtual Xbox pad ready for Player 2."));
    // The guest has no controller: its reports hold everything released.
    EXPECT_TRUE(pads->waitForReports(1));
    EXPECT_TRUE(pads->waitFor([](const auto& plugged) {
        return plugged.size() == 1 && plugged.begin()->second == platform::XboxReport{};
    }));

    const std::optional<int> exitCode = guest->wait(std::chrono::seconds(120));
    const std::string said = printed();
    ASSERT_TRUE(exitCode) << said;
    EXPECT_EQ(*exitCode, 0) << said;
    EXPECT_NE(said.find("Playing as Player 2. I flips the picture. Esc leaves."), std::string::npos) << said;
    EXPECT_TRUE(recorder.waitFor("A player left."));  // the stream stop
    // Player 2's pad got the reports, the last one before the stream stop unplugged it.
    const std::vector<std::string> calls = pads->calls();
    const auto plug =
        std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("plug ", 0) == 0; });
    ASSERT_NE(plug, calls.end());
    const std::string serial = plug->substr(5);
    const auto lastReport = std::find(calls.rbegin(), calls.rend(), "report " + serial);
    ASSERT_NE(lastReport, calls.rend());
    EXPECT_NE(std::find(lastReport.base(), calls.end(), "unplug " + serial), calls.end());

    expectQuadrants(picture);

    std::string raw;
    ASSERT_TRUE(readFile(guestData.file("sound.raw"), raw));
    EXPECT_NEAR(crossingsPerSecond(raw), 2000, 200) << raw.size() << " bytes of sound";
}

// A guest that joins by a second address of the host (here 127.0.0.2; on a real PC a LAN address
// beside a VPN) takes picture and sound over UDP: the host answers from the address it used.
TEST_F(GuestEndToEnd, AGuestJoiningBySecondAddressKeepsPictureAndSoundOnUdp) {
    ASSERT_TRUE(screen.running()) << screen.why();
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    startHostNotingPairRequest();
    const auto guest = startProgram("127.0.0.2", {"--frames", "60"});
    ASSERT_TRUE(guest->started());
    approveWhenAsked();
    const std::optional<int> exitCode = guest->wait(std::chrono::seconds(120));
    ASSERT_TRUE(exitCode) << printed();
    EXPECT_EQ(*exitCode, 0) << printed();
    std::string log;
    ASSERT_TRUE(readFile(guestData.file("quarn-guest.log"), log));
    EXPECT_NE(log.find("UDP video: host answered from 127.0.0.2"), std::string::npos) << log;
    EXPECT_EQ(log.find("Direct UDP audio unavailable"), std::string::npos) << log;
}

// Ctrl+C or SIGTERM leaves like the Leave button: the host is told, and a session that played ends
// with 0.
TEST_F(GuestEndToEnd, ATerminationRequestLeavesTheStream) {
    ASSERT_TRUE(screen.running()) << screen.why();
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    startHostNotingPairRequest();
    const auto guest = startGuest({});
    ASSERT_TRUE(guest->started());
    approveWhenAsked();
    ASSERT_TRUE(recorder.waitFor("Sending the screen at 640x360."));
    guest->terminate();
    const std::optional<int> exitCode = guest->wait(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode) << printed();
    EXPECT_EQ(*exitCode, 0) << printed();
    EXPECT_NE(printed().find("Disconnected.\n"), std::string::npos) << printed();
    EXPECT_TRUE(recorder.waitFor("A player left."));
}

}  // namespace
}  // namespace qn::host::live
