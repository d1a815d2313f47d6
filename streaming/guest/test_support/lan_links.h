#pragma once
// Guests on a real network: the fixture hosts (the real host, capturing an X server of its own and
// the sound server's output) and runs the program as headless guests on other machines of a network
// of its own, each on a link of its own through a relay the test controls (testing/lan_network.h).
// The relay cuts a link, loses and delays what crosses it or holds it to a bit rate, and shows the
// test what crosses it (lan_traffic.h). A test opens its session in one line: the host's screen
// and sound, the first machine's link and the guests that join.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/guarded.h"
#include "foundation/text.h"
#include "streaming/guest/direct_session.h"
#include "streaming/guest/test_support/guest_live.h"
#include "streaming/guest/test_support/lan_guest.h"
#include "streaming/guest/test_support/lan_traffic.h"
#include "streaming/host/host_control.h"
#include "testing/eventually.h"
#include "testing/lan_network.h"
#include "testing/media/tone_player.h"
#include "testing/occurrences.h"

namespace qn::host::live {

using test::occurrences;

// What a session opens with.
struct Session {
    enum class Screen { moving, busy };
    Screen screen = Screen::moving;  // the quadrants with a changing corner, or a game's busy screen
    int megabitsPerSecond = 0;  // the stream's rate, at up to 1080 lines; 0: the host's own
    bool tone = false;  // the host's sound plays a tone
    LanNetwork::Conditions link;  // the first machine's link; the others are clean
    std::vector<int> machines = {0};  // a guest joins from each, and is approved
    std::vector<std::string> options;  // the guests' program options
    size_t picturesOverUdp = 0;  // open once each guest took its picture over UDP and had this many
    int soundPacketsOverUdp = 0;  // and the first took its sound over UDP and had this many packets
};

class GuestsOnLanLinks : public LiveGuest {
protected:
    GuestsOnLanLinks() = default;
    GuestsOnLanLinks(int width, int height) : LiveGuest(width, height) {}
    // A network of `machines` machines besides this PC (two by default).
    explicit GuestsOnLanLinks(int machines) : machines_(machines) {}

    void SetUp() override {
        LiveGuest::SetUp();
        if (!lan.ready()) GTEST_SKIP() << "No network of the test's own: " << lan.failure();
        ASSERT_TRUE(screen.running()) << screen.why();
        HostCallbacks callbacks = recorder.callbacks();
        callbacks.pairRequest = [this](const std::string& id, const std::string&) { asked_.lock()->push_back(id); };
        std::string error;
        ASSERT_TRUE(start(callbacks, error)) << error;
        // Nobody gets the lower rendition of a new host: earlier tests' slow guests left with theirs.
        EXPECT_EQ(runningHostRecord()->media.lowBitrate.load(), 0);
    }

    // Approves every pairing request until `players` more players joined.
    bool approveUntilJoined(int players) {
        const size_t until = joined() + static_cast<size_t>(players);
        return test::eventually(
            [&] {
                std::vector<std::string> ids;
                asked_.lock()->swap(ids);
                for (const std::string& id : ids) approvePairing(id);
                return joined() >= until;
            },
            std::chrono::seconds(60));
    }
    // Whether a device asked to pair that approveUntilJoined has not approved yet.
    bool askedToPair() { return !asked_.lock()->empty(); }
    size_t joined() {
        size_t count = 0;
        for (const std::string& line : recorder.statuses()) {
            count += line.rfind("Player ", 0) == 0 && line.size() > 8 && line.substr(line.size() - 8) == " joined.";
        }
        return count;
    }

    // Opens the session: the screen drawn, the tone playing, the link set, the guests joined and
    // approved and, where it says so, their picture and sound over UDP; `guest(n)` is the guest on
    // the session's n-th machine.
    ::testing::AssertionResult openSession(const Session& session) {
        if (session.megabitsPerSecond > 0) setStreamLimits(1080, session.megabitsPerSecond);
        if (session.screen == Session::Screen::busy) {
            busy_ = std::make_unique<BusyScreen>();
        } else {
            moving_ = std::make_unique<MovingScreen>();
            if (!moving_->drawn()) return ::testing::AssertionFailure() << "The screen was not drawn.";
        }
        if (session.tone) {
            tone_ = std::make_unique<test::TonePlayer>(1000);
            if (!tone_->waitUntilPlaying()) return ::testing::AssertionFailure() << tone_->why();
        }
        lan.setConditions(0, session.link);
        for (const int machine : session.machines) {
            guests_.push_back(std::make_unique<LanGuest>(lan, machine, session.options));
        }
        const auto said = [&] {
            std::string all;
            for (const auto& guest : guests_) all += guest->printed() + guest->log();
            return all;
        };
        if (!approveUntilJoined(static_cast<int>(session.machines.size()))) {
            return ::testing::AssertionFailure() << "Not every guest joined.\n" << said();
        }
        const size_t pictures = session.picturesOverUdp;
        for (const int machine : session.machines) {
            if (pictures > 0 &&
                !waitFor(machine, [&](const Traffic& t) { return t.udpInUse && t.pictures.size() > pictures; })) {
                const Traffic seen = traffic(machine);
                return ::testing::AssertionFailure() << "machine " << machine << ": " << seen.pictures.size()
                                                     << " pictures, UDP in use " << seen.udpInUse << "\n" << said();
            }
        }
        const int packets = session.soundPacketsOverUdp;
        if (packets > 0 && !waitFor(session.machines.front(),
                                    [&](const Traffic& t) { return t.udpInUse && t.soundPackets > packets; })) {
            return ::testing::AssertionFailure() << "The sound did not come over UDP.\n" << said();
        }
        return ::testing::AssertionSuccess();
    }
    LanGuest& guest(size_t n) { return *guests_.at(n); }

    Traffic traffic(int machine) { return (*traffic_.lock())[machine]; }

    // Whether the newest `count` pictures that reached the machine (their first fragments) were
    // all `width` wide.
    bool newestAre(int machine, uint16_t width, size_t count) {
        auto all = traffic_.lock();
        const std::map<uint32_t, uint16_t>& widths = (*all)[machine].widths;
        if (widths.size() < count) return false;
        auto it = widths.rbegin();
        for (size_t i = 0; i < count; ++i, ++it) {
            if (it->second != width) return false;
        }
        return true;
    }

    // What reached the machine while `pictures` more of its pictures arrived: the rate (bit/s)
    // and the widths of those pictures.
    struct Measured {
        int64_t bitsPerSecond = 0;
        std::map<uint16_t, int> widths;  // pictures of each width
        int pictures = 0;
        int64_t sent = 0;  // bit/s the host sent the full picture at meanwhile (its rate meter's mean)
    };
    // The share of the pictures measured that were `width` wide.
    static double shareOf(const Measured& measured, uint16_t width) {
        const auto found = measured.widths.find(width);
        return measured.pictures == 0 || found == measured.widths.end() ? 0.0
                                                                        : static_cast<double>(found->second) / measured.pictures;
    }
    Measured measure(int machine, size_t pictures) {
        const Traffic start = traffic(machine);
        const auto startedAt = std::chrono::steady_clock::now();
        const uint32_t after = start.widths.empty() ? 0 : start.widths.rbegin()->first;
        int64_t sentSum = 0;
        int samples = 0;
        EXPECT_TRUE(waitFor(machine,
                            [&](const Traffic& t) {
                                sentSum += runningHostRecord()->media.measuredBitrate.load();
                                ++samples;
                                return t.widths.size() >= start.widths.size() + pictures;
                            },
                            std::chrono::seconds(40)))
            << "machine " << machine;
        const Traffic end = traffic(machine);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
        Measured measured;
        measured.bitsPerSecond = static_cast<int64_t>(static_cast<double>(end.pictureBytes - start.pictureBytes) * 8 /
                                                      std::max(seconds, 0.001));
        measured.sent = samples > 0 ? sentSum / samples : 0;
        for (auto it = end.widths.upper_bound(after); it != end.widths.end(); ++it) {
            ++measured.widths[it->second];
            ++measured.pictures;
        }
        return measured;
    }

    // Waits (at most `limit`) until the guest's traffic holds.
    bool waitFor(int machine, const std::function<bool(const Traffic&)>& condition,
                 std::chrono::seconds limit = std::chrono::seconds(60)) {
        return test::eventually([&] { return condition(traffic(machine)); }, limit);
    }

    // The figures of the UDP picture path the guest logged last ("UDP video stopped: frames=...").
    static std::map<std::string, int> lastStatistics(const std::string& log) {
        std::map<std::string, int> figures;
        const size_t at = log.rfind("UDP video stopped: ");
        if (at == std::string::npos) return figures;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        for (const char* name : {"frames", "keyframe fallbacks", "skipped"}) {
            const size_t found = line.find(std::string(name) + "=");
            if (found != std::string::npos) figures[name] = std::stoi(line.substr(found + std::strlen(name) + 1));
        }
        return figures;
    }

    // The seat the guest was given, from its "Playing as Player" line; 0 before it.
    static unsigned seatOf(const std::string& printed) {
        const size_t at = printed.find("Playing as Player ");
        return at == std::string::npos ? 0 : static_cast<unsigned>(std::atoi(printed.c_str() + at + 18));
    }
    // Whether the guest said its network is too slow for the picture (the sound's text may be in the
    // same line), for the seat it got (the last guest's leave may not have come through).
    static bool saidThePictureFreezes(const std::string& printed) {
        const unsigned seat = seatOf(printed);
        return seat != 0 && (printed.find(guest::slowLinkText(seat)) != std::string::npos ||
                             printed.find(guest::slowStreamAndSoundText(seat)) != std::string::npos);
    }
    // The last status line the guest printed; the lines SDL writes of the tests' file sound
    // driver ("CRITICAL: ...") are none.
    static std::string lastLine(const std::string& printed) {
        std::string last;
        for (const std::string& line : split(printed, '\n', false)) {
            if (line.rfind("CRITICAL:", 0) != 0) last = line;
        }
        return last;
    }
    // Until the guest's last status line is the plain one of a stream that plays.
    static bool waitUntilItSaysItPlays(LanGuest& guest) {
        return test::eventually(
            [&] { return lastLine(guest.printed()) == guest::playingText(seatOf(guest.printed())); });
    }
    // The guest leaves on a termination request (as on Esc) with exit code 0.
    static void leaveAndExpectAClean(LanGuest& guest) {
        guest.child().terminate();
        const std::optional<int> exitCode = guest.child().wait(std::chrono::seconds(60));
        ASSERT_TRUE(exitCode) << guest.printed();
        EXPECT_EQ(*exitCode, 0) << guest.printed();
    }
    static double secondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    // Made before the network and gone after it: the relays' threads note what crosses in them
    // until the network stops them.
    Guarded<std::vector<std::string>> asked_;
    Guarded<std::map<int, Traffic>> traffic_;
    int machines_ = 2;

protected:
    LanNetwork lan{machines_, [this](int machine, const uint8_t* packet, size_t size, bool toMachine, bool crosses) {
                       (*traffic_.lock())[machine].note(packet, size, toMachine, crosses);
                   }};

private:
    // Gone before the network, the host and its X server.
    std::unique_ptr<MovingScreen> moving_;
    std::unique_ptr<BusyScreen> busy_;
    std::unique_ptr<test::TonePlayer> tone_;
    std::vector<std::unique_ptr<LanGuest>> guests_;
};

}  // namespace qn::host::live
