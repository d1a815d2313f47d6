// The streaming window as a player meets it on a poor network: the real program on an X server of
// the test's own, on another machine of a network of the test's own (10.77.0.11) whose link to
// this PC (10.77.0.1, where the host runs in the test) loses a tenth of its packets at random with
// 200 ms each way, or carries 1 Mbit/s; its text read from what each frame drew, Esc tapped
// through XTest. Each step leaves a picture in the build folder's "artifacts" folder. It binds the
// streaming host's fixed ports, so it takes turns with every test that does.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/test_support/quarn_on_screen.h"
#include "foundation/guarded.h"
#include "foundation/paths.h"
#include "streaming/guest/direct_session.h"
#include "streaming/guest/http_client.h"
#include "streaming/guest/test_support/lan_traffic.h"
#include "streaming/host/host_control.h"
#include "streaming/host/host_lifecycle.h"
#include "streaming/net/audio_messages.h"
#include "testing/eventually.h"
#include "testing/lan_network.h"
#include "testing/media/tone_player.h"

namespace qn {
namespace {

class StreamingPortsGuestWindow : public test::QuarnOnScreen {
protected:
    StreamingPortsGuestWindow() : QuarnOnScreen("quarn-poor-link", 1280, 800, true) {}
    void SetUp() override {
        QuarnOnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!lan.ready()) GTEST_SKIP() << "No network of the test's own: " << lan.failure();
    }
    void TearDown() override {
        host::stop();
        QuarnOnScreen::TearDown();
    }

    // Hosts on this PC, noting what it says and the devices that ask to pair (answered from the
    // test's thread: the host's callbacks must not call back into it).
    void startHost() {
        HostCallbacks callbacks;
        callbacks.status = [this](const std::string& line) { said.lock()->push_back(line); };
        callbacks.pairRequest = [this](const std::string& id, const std::string&) { asked.lock()->push_back(id); };
        std::string why;
        ASSERT_TRUE(host::start(callbacks, why)) << why;
    }
    bool hostSaid(const std::string& text) {
        for (const std::string& line : *said.lock()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The seconds of sound the window has played (into a file, as it came).
    double soundPlayed() const {
        const std::optional<uint64_t> bytes = fileSize(data.file("sound.raw"));
        return static_cast<double>(bytes.value_or(0)) / static_cast<double>(net::kAudioRate * net::kAudioFrameBytes);
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // Ten seconds of the window's sound with the host's picture on screen, read off each frame
    // meanwhile; the first text it showed that says other than that it plays as `playing` (too
    // slow, dropped), if any.
    std::string playTenSeconds(const std::string& playing, const std::string& picture) {
        const double from = soundPlayed();
        std::string wrong;
        const bool played = waitForText(
            [&](const std::string& t) {
                if (wrong.empty() && (has(t, "too slow") || has(t, "dropped") || !has(t, playing))) wrong = t;
                return soundPlayed() >= from + 10 && !has(t, "No picture yet");
            },
            picture);
        EXPECT_TRUE(played) << "the window played " << soundPlayed() - from << " s of sound, showing:\n"
                            << shownText() << output();
        return wrong;
    }

    // The window on the other machine, asking to pair; paired here once it asks (the list copied
    // first: the host's thread takes it to note a request).
    void startQuarnThere() {
        environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + data.file("sound.raw")};
        arguments = {"--guest", "--join", test::LanNetwork::kThisPc};
        lan.onMachine(0, [this] { startQuarn(); });
        ASSERT_GT(quarn.pid, 0);
    }
    void pairWhatAsked() {
        const std::vector<std::string> ids = *asked.lock();
        for (const std::string& id : ids) host::approvePairing(id);
    }

    Guarded<std::vector<std::string>> said;
    Guarded<std::vector<std::string>> asked;
    // What crossed the link to the other machine and back.
    Guarded<host::live::Traffic> traffic;
    test::LanNetwork lan{1, [this](int, const uint8_t* packet, size_t size, bool toMachine, bool crosses) {
                             traffic.lock()->note(packet, size, toMachine, crosses);
                         }};
};

class StreamingPortsGuestWindowOnALossyLink : public StreamingPortsGuestWindow {};
class StreamingPortsGuestWindowOnASlowLink : public StreamingPortsGuestWindow {};

// Found pairing from the streaming window through a link that lost a tenth with 200 ms each way:
// it gave up waiting for Pair ("The host stopped answering while waiting for Pair.") 2 s after it
// began, though this PC had paired it, because two checks in a row the link lost ended the wait.
// Here every check is lost for a while (four at least): the window says the network is losing
// packets and asks on, this PC pairs it meanwhile, and once its checks get through it plays,
// picture and sound, without ever saying the link is too slow or dropped; Esc leaves.
TEST_F(StreamingPortsGuestWindowOnALossyLink, PairsAndPlaysThroughTheLoss) {
    if (IsSkipped()) return;
    test::TonePlayer tone(1000);
    ASSERT_TRUE(tone.waitUntilPlaying()) << tone.why();
    ASSERT_NO_FATAL_FAILURE(startHost());

    // Eight connections to the host's port lost: four checks at least, where two ended the wait.
    constexpr int kLost = 8;
    const host::live::LostConnections checks(guest::kHostPort, kLost);
    lan.setConditions(0, {.loss = 0.1, .delayMs = 200, .drop = checks.drop()});

    ASSERT_NO_FATAL_FAILURE(startQuarnThere());
    ASSERT_TRUE(waitForText([](const std::string& t) { return has(t, guest::kWaitingForPairText); },
                            "lossy_window_1_waiting.png"))
        << "the window did not wait for Pair:\n" << shownText() << output();
    ASSERT_TRUE(test::eventually([&] { return !asked.lock()->empty(); }));

    checks.start();
    ASSERT_TRUE(waitForText([](const std::string& t) { return has(t, "losing packets"); }, "lossy_window_2_losing.png"))
        << "the window did not say the network loses packets:\n" << shownText() << output();
    EXPECT_NE(shownText().find(guest::kWaitingThroughLossText), std::string::npos) << shownText();
    // This PC pairs it while its checks are still lost.
    pairWhatAsked();

    const std::string playing = guest::playingText(2);
    ASSERT_TRUE(waitForText([&](const std::string& t) { return has(t, playing) || has(t, "Pair."); },
                            "lossy_window_3_playing.png"));
    ASSERT_TRUE(has(shownText(), playing)) << "the window did not play:\n" << shownText() << output();
    EXPECT_GE(checks.lost(), kLost);
    EXPECT_TRUE(hostSaid("Player 2 joined")) << shownText();

    // Ten seconds of its sound and the host's picture on screen, read off each frame meanwhile: a
    // tenth lost at random is no link too slow for the stream or its sound, and no dropped connection.
    const std::string wrong = playTenSeconds(playing, "lossy_window_4_played.png");
    EXPECT_EQ(wrong, "") << "the window said, while it played through the loss:\n" << wrong;

    ASSERT_NO_FATAL_FAILURE(tapAndLook(kEscape));
    EXPECT_TRUE(test::eventually([&] { return hostSaid("A player left."); })) << shownText();
    endQuarn();
}

// Found on a 1 Mbit/s link, too slow for the sound alone (1.6 Mbit/s on the wire): the host sent
// it two fifths of the sound's packets at most, and the window said so all along: "The network to
// the host is too slow for the sound: it breaks up." It is sent the sound at 24 kHz mono now, all
// of it: once the host moved it to that, the window plays on without saying the link is too slow,
// and most of the sound arrives.
TEST_F(StreamingPortsGuestWindowOnASlowLink, PlaysAllOfItsSoundAsTheSmallerSound) {
    if (IsSkipped()) return;
    test::TonePlayer tone(1000);
    ASSERT_TRUE(tone.waitUntilPlaying()) << tone.why();
    ASSERT_NO_FATAL_FAILURE(startHost());
    lan.setConditions(0, {.bitsPerSecond = 1000000, .queueMs = 100});

    ASSERT_NO_FATAL_FAILURE(startQuarnThere());
    ASSERT_TRUE(test::eventually([&] { return !asked.lock()->empty(); })) << shownText() << output();
    pairWhatAsked();
    const std::string playing = guest::playingText(2);
    ASSERT_TRUE(waitForText([&](const std::string& t) { return has(t, playing) || has(t, "Pair."); },
                            "slow_window_1_playing.png"));
    ASSERT_TRUE(has(shownText(), playing)) << "the window did not play:\n" << shownText() << output();

    // The host finds the sound too much for the link and sends it the smaller sound (a packet in
    // one piece). The window may say the link is too slow a moment longer: the spans it judges
    // take 2 s, the one of the move broke up, and 2 s after it the host sends all of the sound for
    // a moment to see whether the link cleared. Six seconds on, it says only that it plays. (Its
    // UDP picture, which shows the host what its link carries, may start late beside a busy
    // thread per core: its TCP picture and the sound fill the link till then.)
    bool smaller = false;
    for (int minute = 0; minute < 3 && !smaller; ++minute) {
        smaller = waitForText([&](const std::string&) { return traffic.lock()->soundInOnePiece > 0; },
                              "slow_window_2_smaller_sound.png");
    }
    ASSERT_TRUE(smaller)
        << "the host did not send it the smaller sound:\n" << shownText() << output();
    ASSERT_TRUE(waitForText([&](const std::string& t) { return traffic.lock()->soundInOnePiece >= 600 && has(t, playing); },
                            "slow_window_3_playing_on.png"))
        << "the window said, six seconds after the host sent it the smaller sound:\n" << shownText() << output();

    // Ten seconds of its sound, the host's picture on screen, read off each frame meanwhile.
    const host::live::Traffic before = *traffic.lock();
    const std::string wrong = playTenSeconds(playing, "slow_window_4_played.png");
    const host::live::Traffic after = *traffic.lock();
    EXPECT_EQ(wrong, "") << "the window said, while it played on the slow link:\n" << wrong << output();
    // Of what the host sent it meanwhile (each packet 10 ms), most arrived whole: two fifths at
    // most before.
    const int sent = after.soundOffered - before.soundOffered, whole = after.soundArrived - before.soundArrived;
    EXPECT_GE(sent, 800) << "packets of sound sent in 10 s";
    EXPECT_GE(whole, sent * 6 / 10) << whole << " of " << sent << " packets of sound arrived whole";

    ASSERT_NO_FATAL_FAILURE(tapAndLook(kEscape));
    EXPECT_TRUE(test::eventually([&] { return hostSaid("A player left."); })) << shownText();
    endQuarn();
}

}  // namespace
}  // namespace qn
