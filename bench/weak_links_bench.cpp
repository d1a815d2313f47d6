// How a guest's picture and sound hold up on a link that fails, is slow or loses at random, beside
// guests on clean links: the real host in this process streams a busy screen at 8 Mbit/s and a tone
// to copies of the real program as headless guests on up to eight machines of a network of the bench's
// own (testing/lan_network.h), each on a link of its own through a relay that cuts it, holds it to
// a rate with a 100 ms queue, or loses a share of what crosses it, and counts what crosses: the
// pictures a guest can show (whole, in order) and the packets of its sound that arrive whole, of
// all the sound recorded meanwhile (what a guest on a clean link is sent; a link too slow for it
// is sent the smaller sound, 24 kHz mono in packets of the same 10 ms, or a share of that). Each
// figure stands beside a floor measured in the same run, on the same host, at the same time:
// - a cut of 1.5, 2.5 and 3.5 s on a clean guest's link, beside a guest on a 1 Mbit/s link (which
//   gets the smaller picture) and again without it: seconds from the link's return until the guest
//   is on the full picture for good; floor: until it shows a picture at all. Goal: within 5 s;
// - a guest on a 2 Mbit/s link beside that weak guest, its link cleared: seconds until it is on the
//   full picture for good; floor: until it shows a picture. Goal: within 15 s;
// - a guest joining through 10 % random loss, once without and once with 200 ms each way: seconds
//   on the smaller picture in its first minute; floor: a clean guest's beside it. Goal: at most 5 s;
// - pairings through 10 % random loss with 200 ms each way, each paired on this PC 5 s after it
//   asked: how many play. Goal: all 10;
// - a guest joining on a 2 Mbit/s link, and on a 1 Mbit/s one (too slow for its sound alone: the
//   picture still comes at what is left): whole pictures a second over 30 s from its first; floor:
//   a clean guest's. Goal: at least 15. And whether the host gave it the full picture again after
//   its TCP or UDP picture was found too slow for it (a picture of it moved to the smaller one).
//   Goal: never;
// - a clean guest's link falling to 2 Mbit/s: the share of its sound that arrives in the first 5 s
//   and over 30 s; floor: a clean guest's share meanwhile. Goals: 0.8 and 0.9 of the floor;
// - eight seats on mixed links for 3 minutes (two clean, two at 2 Mbit/s, one at 1 Mbit/s, one
//   losing a tenth with 200 ms each way, one whose link changes every 3 s among clean, 1, 2 and
//   4 Mbit/s and 5-10 % loss, one cut now and then): what reached the clean guests of the rate they
//   were sent (goal 0.9); each guest's sound beside a floor, the clean guests' share times what its
//   link lets through of the sound beside the smallest picture (goal 0.9 of it); the changing guest
//   on the picture its link carries within 5 s of each change that stands that long; no guest held
//   on the smaller picture more than 15 s while its link carries the full one; no guest on a
//   1-2 Mbit/s link given the full picture again after its link was found too slow;
// - a guest settled on a 2 Mbit/s link beside a clean one, over 30 s: the share of its sound that
//   arrives (goal 0.9 of the clean guest's), its whole pictures a second (goal 40), and what reached
//   the clean guest of the rate it was sent (goal 0.9).
// Quiet, and loaded: one busy thread per core beside it all, as a game keeps them.
//
// Needs network namespaces of its own (root, or an ordinary user in a user namespace of his own):
// run it as root (unshare -n sh -c 'ip link set lo up && build/bench/weak_links_bench'); it then
// runs as an ordinary user too and prints both (bench/run_as.h). --quick: one cut of a guest beside
// a clean one, quiet, no goal. --cell NAME (cuts, wayback, lossy, pairing, join, falls, mixed, settled) runs that
// cell alone, --times N times over, and --mode quiet or loaded only that mode: to see how a cell's
// figure spreads from run to run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/busy_cores.h"
#include "bench/goals.h"
#include "bench/run_as.h"
#include "foundation/guarded.h"
#include "foundation/text.h"
#include "platform/mutex.h"
#include "streaming/guest/test_support/guest_live.h"
#include "streaming/guest/test_support/lan_guest.h"
#include "streaming/guest/test_support/lan_traffic.h"
#include "streaming/host/host.h"
#include "streaming/host/host_control.h"
#include "streaming/host/host_lifecycle.h"
#include "streaming/host/host_record.h"
#include "testing/lan_network.h"
#include "testing/media/private_sound_server.h"
#include "testing/media/private_x_server.h"
#include "testing/media/tone_player.h"
#include "testing/temp_dir.h"

namespace {

using namespace qn;
using host::live::kHeight;
using host::live::kWidth;
using host::live::LanGuest;
using host::live::ShownPictures;
using host::live::steadyMs;
using host::live::Traffic;
using test::LanNetwork;

bool quick = false;
std::string onlyCell;  // empty: every cell
int cellTimes = 1;

// Waits (at most `limitMs`) until the condition holds, looking every 20 ms.
bool waitUntil(const std::function<bool()>& condition, int64_t limitMs = 60000) {
    const int64_t until = steadyMs() + limitMs;
    while (!condition()) {
        if (steadyMs() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void sleepMs(int64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The host, and who asked to pair and joined.
class Stage {
public:
    Stage() {
        HostCallbacks callbacks;
        callbacks.pairRequest = [this](const std::string& id, const std::string&) { asked_.lock()->push_back(id); };
        callbacks.status = [this](const std::string& line) {
            if (line.rfind("Player ", 0) == 0 && line.size() > 8 && line.substr(line.size() - 8) == " joined.") {
                ++joined_;
            }
        };
        started_ = host::start(callbacks, why_);
    }
    ~Stage() {
        if (started_) host::stop();
    }
    bool started() const { return started_; }
    const std::string& why() const { return why_; }

    // Approves every pairing request until `players` more joined; false after a minute (two with
    // eight players). With `firstIsPlayerOne` the first device to ask takes seat 1, so that eight
    // devices find a seat.
    bool approveUntilJoined(int players, bool firstIsPlayerOne = false) {
        const int until = joined_.load() + players;
        // A device paired in a cell before asks nothing: the one that took seat 1 then takes it again.
        bool first = firstIsPlayerOne && playerOne_.empty();
        if (firstIsPlayerOne && !first) host::setHostPlayer(playerOne_);
        return waitUntil(
            [&] {
                std::vector<std::string> ids;
                asked_.lock()->swap(ids);
                for (const std::string& id : ids) {
                    if (first) {
                        host::setHostPlayer(id);
                        playerOne_ = id;
                    }
                    first = false;
                    host::approvePairing(id);
                }
                return joined_.load() >= until;
            },
            players > 4 ? 120000 : 60000);
    }
    // Whether a device asked to pair that is not approved yet.
    bool asked() { return !asked_.lock()->empty(); }
    int joined() const { return joined_.load(); }

private:
    Guarded<std::vector<std::string>> asked_;
    std::atomic<int> joined_{0};
    std::string playerOne_;
    std::string why_;
    bool started_ = false;
};

// This PC and eight machines, and what crossed each machine's link.
class Network {
public:
    Network()
        : lan(8, [this](int machine, const uint8_t* packet, size_t size, bool toMachine, bool crosses) {
              (*traffic_.lock())[machine].note(packet, size, toMachine, crosses);
          }) {}
    Traffic traffic(int machine) { return (*traffic_.lock())[machine]; }

private:
    Guarded<std::map<int, Traffic>> traffic_;

public:
    LanNetwork lan;
};

// The guests of one scenario, each on its machine, gone (leaving as on Esc) with it.
class Guests {
public:
    Guests(Stage& stage, Network& network, const std::vector<int>& machines) {
        for (const int machine : machines) guests_.push_back(std::make_unique<LanGuest>(network.lan, machine,
                                                                                        std::vector<std::string>{}));
        joined_ = stage.approveUntilJoined(static_cast<int>(machines.size()), machines.size() > 7);
    }
    ~Guests() {
        for (auto& guest : guests_) guest->child().terminate();
        for (auto& guest : guests_) guest->child().wait(std::chrono::seconds(30));
    }
    bool joined() const { return joined_; }
    const LanGuest& guest(size_t i) const { return *guests_.at(i); }

private:
    std::vector<std::unique_ptr<LanGuest>> guests_;
    bool joined_ = false;
};

// Whether the newest `count` pictures whose first fragment reached the machine are `width` wide.
bool newestAre(const Traffic& t, uint16_t width, size_t count) {
    if (t.widths.size() < count) return false;
    auto it = t.widths.rbegin();
    for (size_t i = 0; i < count; ++i, ++it) {
        if (it->second != width) return false;
    }
    return true;
}

// Which picture the host gives each guest, as its own record says, looked at every 25 ms: the one
// its guest takes (over UDP once its subscription is shown to reach it and in use, else over its TCP
// connection), and when one of its pictures (either) was first moved to the smaller one: when its
// link was first found too slow for the full picture.
class HostWatch {
public:
    explicit HostWatch(std::vector<std::string> addresses)
        : addresses_(std::move(addresses)), thread_([this] { run(); }) {}
    ~HostWatch() {
        stop_ = true;
        thread_.join();
    }
    struct Seen {
        int64_t atMs = 0;
        bool full = true;
    };
    // The changes of the picture the guest at `address` takes (the first look first).
    std::vector<Seen> pictures(const std::string& address) { return (*seen_.lock())[address].changes; }
    int64_t foundSlowMs(const std::string& address) { return (*seen_.lock())[address].foundSlowMs; }

private:
    struct Address {
        std::vector<Seen> changes;
        int64_t foundSlowMs = -1;
    };
    void run() {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            const std::shared_ptr<host::Host> record = host::live::runningHostRecord();
            if (!record) continue;
            const int64_t now = steadyMs();
            MutexLock lock(record->media.clientsMutex);
            auto seen = seen_.lock();
            for (const std::string& address : addresses_) {
                bool low = false;
                const host::VideoSubscriber* inUse = nullptr;
                for (const auto& [key, subscriber] : record->media.videoSubscribers) {
                    if (subscriber.ip != address) continue;
                    low = low || subscriber.link.takes(host::Rendition::Low);
                    if (subscriber.pausesTcp() && (!inUse || subscriber.sinceMs > inUse->sinceMs)) inUse = &subscriber;
                }
                const host::VideoViewer* viewer = nullptr;
                for (const host::VideoViewer& v : record->media.videoViewers) {
                    if (v.address != address) continue;
                    low = low || v.link.takes(host::Rendition::Low);
                    viewer = &v;
                }
                Address& a = (*seen)[address];
                if (low && a.foundSlowMs < 0) a.foundSlowMs = now;
                if (!inUse && !viewer) continue;
                const bool full = (inUse ? inUse->link.on : viewer->link.on) == host::Rendition::Full;
                if (a.changes.empty() || a.changes.back().full != full) a.changes.push_back({now, full});
            }
        }
    }
    const std::vector<std::string> addresses_;
    Guarded<std::map<std::string, Address>> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Whether the guest was given the full picture again after its link was found too slow for it:
// its UDP picture sent full-sized, or the picture it takes moved back to the full one, more than 2 s
// (a move's keyframe) after its first picture was moved to the smaller one. Milliseconds after it
// was found too slow that it was first given the full picture again; -1: never; -2: never found slow.
int64_t fullAfterFoundSlow(HostWatch& watch, const std::string& address, const Traffic& t) {
    const int64_t slowMs = watch.foundSlowMs(address);
    if (slowMs < 0) return -2;
    int64_t first = -1;
    const auto note = [&](int64_t atMs) {
        if (atMs > slowMs + 2000 && (first < 0 || atMs - slowMs < first)) first = atMs - slowMs;
    };
    for (const auto& [id, offered] : t.picturesOffered) {
        if (offered.width == kWidth) note(offered.atMs);
    }
    for (const HostWatch::Seen& s : watch.pictures(address)) {
        if (s.full) note(s.atMs);
    }
    return first;
}

// From `fromMs` on: when the guest first showed a picture, and when it showed the first full-sized
// picture of the run of them it is still in (-1: none).
struct Return {
    int64_t firstMs = -1;
    int64_t fullMs = -1;
};
Return returnAfter(const ShownPictures& shown, int64_t fromMs) {
    Return r;
    for (const ShownPictures::Shown& s : shown.shown()) {
        if (s.atMs < fromMs) continue;
        if (r.firstMs < 0) r.firstMs = s.atMs;
        if (s.width == kWidth) {
            if (r.fullMs < 0) r.fullMs = s.atMs;
        } else {
            r.fullMs = -1;
        }
    }
    return r;
}

// Seconds it showed the smaller picture between `fromMs` and `toMs`: from each smaller one shown to
// the next full-sized one.
double secondsOnSmaller(const ShownPictures& shown, int64_t fromMs, int64_t toMs) {
    int64_t smallMs = 0, since = -1, last = fromMs;
    for (const ShownPictures::Shown& s : shown.shown()) {
        if (s.atMs < fromMs || s.atMs > toMs) continue;
        if (s.width != kWidth && since < 0) since = s.atMs;
        if (s.width == kWidth && since >= 0) {
            smallMs += s.atMs - since;
            since = -1;
        }
        last = s.atMs;
    }
    if (since >= 0) smallMs += std::max(last, toMs) - since;
    return static_cast<double>(smallMs) / 1000;
}

// The share of the sound recorded that arrived whole between two looks at a guest's traffic: of
// what a guest on a clean link was sent meanwhile (`cleanFrom`, `cleanTo`), as the host sends such
// a guest all of it (a guest on a link too slow for all of it is sent the smaller sound, 10 ms a
// packet all the same, or a share of it).
double soundShare(const Traffic& from, const Traffic& to, const Traffic& cleanFrom, const Traffic& cleanTo) {
    const int recorded = cleanTo.soundOffered - cleanFrom.soundOffered;
    return recorded > 0 ? static_cast<double>(to.soundArrived - from.soundArrived) / recorded : 0;
}
// The same of a clean guest itself.
double soundShare(const Traffic& from, const Traffic& to) {
    return soundShare(from, to, from, to);
}

const LanNetwork::Conditions kSlow{.bitsPerSecond = 2000000, .queueMs = 100};
const LanNetwork::Conditions kWeak{.bitsPerSecond = 1000000, .queueMs = 100};

// A clean guest on machine 0 cut for each of `cutsMs`, beside a clean guest on machine 1 and, with
// `weak`, a guest on a 1 Mbit/s link on machine 2. Each cut's return, from its link's.
std::vector<std::pair<int, Return>> cuts(Stage& stage, Network& network, bool weak, const std::vector<int>& cutsMs) {
    std::vector<std::pair<int, Return>> returns;
    // The cell before it (of the mode before) may have left the cut guest's link slow.
    network.lan.setConditions(0, {});
    network.lan.setConditions(2, weak ? kWeak : LanNetwork::Conditions{});
    std::vector<int> machines = {0, 1};
    if (weak) machines.push_back(2);
    Guests guests(stage, network, machines);
    if (!guests.joined()) return returns;
    const bool settled =
        waitUntil([&] { return newestAre(network.traffic(0), kWidth, 120) && newestAre(network.traffic(1), kWidth, 60); }) &&
        (!weak || waitUntil([&] { return newestAre(network.traffic(2), kWidth / 2, 60); }));
    if (!settled) return returns;
    for (const int cutMs : cutsMs) {
        network.lan.setConditions(0, {.cut = true});
        sleepMs(cutMs);
        network.lan.setConditions(0, {});
        const int64_t back = steadyMs();
        waitUntil([&] { return network.traffic(0).widths.size() > 0 && steadyMs() - back > 2000 &&
                               newestAre(network.traffic(0), kWidth, 120); });
        const Return r = returnAfter(network.traffic(0).shown, back);
        returns.emplace_back(cutMs, Return{r.firstMs < 0 ? -1 : r.firstMs - back, r.fullMs < 0 ? -1 : r.fullMs - back});
        sleepMs(3000);
    }
    return returns;
}

// A guest on machine 0 on a 2 Mbit/s link beside a weak guest and a clean one, its link cleared.
Return wayBack(Stage& stage, Network& network) {
    network.lan.setConditions(0, kSlow);
    network.lan.setConditions(2, kWeak);
    Guests guests(stage, network, {0, 1, 2});
    if (!guests.joined()) return {};
    if (!waitUntil([&] { return newestAre(network.traffic(0), kWidth / 2, 120) && newestAre(network.traffic(2), kWidth / 2, 60); })) {
        return {};
    }
    sleepMs(10000);  // settled: its waits to try again have grown
    network.lan.setConditions(0, {});
    const int64_t cleared = steadyMs();
    waitUntil([&] { return steadyMs() - cleared > 2000 && newestAre(network.traffic(0), kWidth, 120); });
    const Return r = returnAfter(network.traffic(0).shown, cleared);
    return {r.firstMs < 0 ? -1 : r.firstMs - cleared, r.fullMs < 0 ? -1 : r.fullMs - cleared};
}

// A guest joining through 10 % loss (and `delayMs` each way) beside a clean one: seconds each spent
// on the smaller picture in the first minute.
std::pair<double, double> lossy(Stage& stage, Network& network, int delayMs) {
    network.lan.setConditions(0, {.loss = 0.1, .delayMs = delayMs});
    network.lan.setConditions(2, {});
    const int64_t from = steadyMs();
    Guests guests(stage, network, {0, 1});
    if (!guests.joined()) return {-1, -1};
    sleepMs(60000 - (steadyMs() - from));
    const int64_t to = steadyMs();
    return {secondsOnSmaller(network.traffic(0).shown, from, to), secondsOnSmaller(network.traffic(1).shown, from, to)};
}

// A guest joining on a slow link beside a clean one: each one's whole pictures a second over 30 s
// from the slow guest's first, and when the slow guest was given the full picture again after its
// link was found too slow for it (fullAfterFoundSlow).
struct Join {
    double pictures = -1, cleanPictures = -1;
    int64_t fullAgainMs = -2;
    // What crossed its link over those 30 s, to tell a link that carried too little from a host that
    // sent too little: pictures the host offered it a second, the share of its UDP bytes that
    // crossed, the share of its sound that arrived whole, and its longest time without a picture.
    double offeredPerSecond = -1, udpCrossed = -1, sound = -1;
    int64_t longestFreezeMs = -1;
    // Its sound: packets the host offered it over UDP in those 30 s, and how often the guest left
    // UDP sound for TCP sound and came back, as its log says.
    int soundOfferedUdp = -1, toTcpSound = -1, backToUdpSound = -1;
    int smallerSoundUdp = -1;  // of those, packets of the smaller sound
    // Gaps in its sound the guest stayed on UDP through (its picture still came there); its longest
    // time without a whole packet of sound, and the packets the host sent it meanwhile: none sent
    // is the host's doing, all sent and none whole the link's.
    int stayedOnUdp = -1;
    int64_t longestSilenceMs = -1;
    int sentInSilence = -1;
    // The longest the host sent it no sound over UDP, and the clean guest beside it: both long is
    // the host's sound stopping, this one's alone its subscription lost.
    int64_t longestUnsentMs = -1, cleanLongestUnsentMs = -1;
    // What crossed its link a second, in kbit/s: UDP, and its TCP picture (which keeps the link's
    // queue as full as the link lets it).
    double udpKbps = -1, tcpPictureKbps = -1;
    std::vector<std::string> soundLog;  // the guest's log lines about its sound, when it left UDP sound
};

struct SoundGap {
    int64_t ms = 0;
    int sent = 0;  // packets of sound the host sent meanwhile
};
// The longest stretch of [from, to] without a packet of sound that arrived whole (`whole`) or that
// the host sent at all.
SoundGap longestSoundGap(const Traffic& t, int64_t from, int64_t to, bool whole) {
    SoundGap longest;
    int64_t last = from;
    int sent = 0;
    const auto ends = [&](int64_t atMs) {
        if (atMs - last > longest.ms) longest = {atMs - last, sent};
        last = atMs;
        sent = 0;
    };
    for (const auto& [atMs, arrived] : t.soundSent) {
        if (atMs < from || atMs > to) continue;
        if (whole && !arrived) {
            ++sent;
            continue;
        }
        ends(atMs);
    }
    ends(to);
    return longest;
}

Join joinSlow(Stage& stage, Network& network, const LanNetwork::Conditions& link) {
    network.lan.setConditions(0, link);
    const size_t shownBefore = network.traffic(0).shown.shown().size();
    const size_t offeredBefore = network.traffic(0).picturesOffered.size();
    HostWatch watch({network.lan.address(0)});
    Join join;
    Guests guests(stage, network, {0, 1});
    if (!guests.joined() || !waitUntil([&] { return network.traffic(0).shown.shown().size() > shownBefore; })) {
        return join;
    }
    const int64_t from = steadyMs();
    const Traffic start = network.traffic(0), cleanStart = network.traffic(1);
    sleepMs(30000);
    const int64_t to = steadyMs();
    Traffic slow = network.traffic(0);
    const Traffic cleanEnd = network.traffic(1);
    const ShownPictures::Span span = slow.shown.between(from, to);
    join.pictures = span.perSecond;
    join.longestFreezeMs = span.longestFreezeMs;
    join.cleanPictures = network.traffic(1).shown.between(from, to).perSecond;
    const auto offered = std::count_if(slow.picturesOffered.begin(), slow.picturesOffered.end(),
                                       [&](const auto& p) { return p.second.atMs >= from && p.second.atMs <= to; });
    join.offeredPerSecond = static_cast<double>(offered) * 1000 / static_cast<double>(to - from);
    const int64_t udpOffered = slow.udpBytesOffered - start.udpBytesOffered;
    join.udpCrossed = udpOffered > 0 ? static_cast<double>(slow.udpBytesCrossed - start.udpBytesCrossed) /
                                           static_cast<double>(udpOffered)
                                     : -1;
    join.sound = soundShare(start, slow, cleanStart, cleanEnd);
    join.soundOfferedUdp = slow.soundOffered - start.soundOffered;
    join.smallerSoundUdp = slow.soundInOnePiece - start.soundInOnePiece;
    join.toTcpSound = join.backToUdpSound = join.stayedOnUdp = 0;
    const double kbits = 8.0 / static_cast<double>(to - from);  // bytes over the span to kbit/s
    join.udpKbps = static_cast<double>(slow.udpBytesCrossed - start.udpBytesCrossed) * kbits;
    join.tcpPictureKbps = static_cast<double>(slow.tcpPictureBytes - start.tcpPictureBytes) * kbits;
    const SoundGap silence = longestSoundGap(slow, from, to, true);
    join.longestSilenceMs = silence.ms;
    join.sentInSilence = silence.sent;
    join.longestUnsentMs = longestSoundGap(slow, from, to, false).ms;
    join.cleanLongestUnsentMs = longestSoundGap(network.traffic(1), from, to, false).ms;
    std::vector<std::string> soundLines;
    for (const std::string& line : split(guests.guest(0).log(), '\n', false)) {
        if (line.find("udio") == std::string::npos) continue;
        soundLines.push_back(line);
        if (line.find("Direct UDP audio unavailable; using TCP audio") != std::string::npos) ++join.toTcpSound;
        if (line.find("Audio back over direct UDP") != std::string::npos) ++join.backToUdpSound;
        if (line.find("staying on UDP") != std::string::npos) ++join.stayedOnUdp;
    }
    if (join.toTcpSound > 0) join.soundLog = std::move(soundLines);
    // Only this join's pictures.
    slow.picturesOffered.erase(slow.picturesOffered.begin(),
                               std::next(slow.picturesOffered.begin(), static_cast<long>(offeredBefore)));
    join.fullAgainMs = fullAfterFoundSlow(watch, network.lan.address(0), slow);
    return join;
}

// Pairings through a link that loses a tenth of what crosses it with 200 ms each way: the device is
// forgotten, asks to pair, and this PC pairs it 5 s later (a person takes a moment); it pairs when it
// plays within a minute. How many of `times` paired, and what those that did not said last.
struct Pairings {
    int tried = 0, paired = 0;
    std::vector<std::string> failures;
};
Pairings pairings(Stage& stage, Network& network, int times) {
    network.lan.setConditions(0, {.loss = 0.1, .delayMs = 200});
    Pairings result;
    for (int i = 0; i < times; ++i) {
        for (const host::Device& device : host::pairedDevices()) host::forgetDevice(device.deviceId);
        ++result.tried;
        const int joinedBefore = stage.joined();
        LanGuest guest(network.lan, 0, {});
        bool played = false;
        if (waitUntil([&] { return stage.asked(); })) {
            sleepMs(5000);
            played = stage.approveUntilJoined(1) && waitUntil([&] {
                return guest.printed().find("Playing as Player ") != std::string::npos;
            });
        }
        if (played && stage.joined() > joinedBefore) {
            ++result.paired;
        } else {
            const std::string printed = guest.printed();
            const size_t last = printed.find_last_not_of('\n');
            const size_t begin = last == std::string::npos ? 0 : printed.rfind('\n', last);
            result.failures.push_back(last == std::string::npos ? "nothing"
                                                                : printed.substr(begin + (begin ? 1 : 0),
                                                                                 last + 1 - begin - (begin ? 1 : 0)));
        }
        guest.child().terminate();
        guest.child().wait(std::chrono::seconds(30));
    }
    return result;
}

// A clean guest's link falls to 2 Mbit/s: the share of its sound, and of a clean guest's, that
// arrived in the first 5 s and over 30 s.
struct Fall {
    double first5 = -1, over30 = -1, clean5 = -1, clean30 = -1;
};
Fall falls(Stage& stage, Network& network) {
    network.lan.setConditions(0, {});
    Guests guests(stage, network, {0, 1});
    Fall fall;
    if (!guests.joined() ||
        !waitUntil([&] { return newestAre(network.traffic(0), kWidth, 120) && network.traffic(0).soundArrived > 300; })) {
        return fall;
    }
    sleepMs(3000);
    const Traffic start[2] = {network.traffic(0), network.traffic(1)};
    network.lan.setConditions(0, kSlow);
    sleepMs(5000);
    Traffic now[2] = {network.traffic(0), network.traffic(1)};
    fall.first5 = soundShare(start[0], now[0], start[1], now[1]);
    fall.clean5 = soundShare(start[1], now[1]);
    sleepMs(25000);
    now[0] = network.traffic(0);
    now[1] = network.traffic(1);
    fall.over30 = soundShare(start[0], now[0], start[1], now[1]);
    fall.clean30 = soundShare(start[1], now[1]);
    return fall;
}

// A guest settled on a 2 Mbit/s link beside a clean one, over 30 s.
struct Settled {
    double sound = -1, cleanSound = -1, pictures = -1, cleanPictures = -1;
    double cleanCarried = -1;  // of what the host sent the clean guest, the share that reached it
};
Settled slowSound(Stage& stage, Network& network) {
    network.lan.setConditions(0, kSlow);
    Guests guests(stage, network, {0, 1});
    Settled settled;
    if (!guests.joined() || !waitUntil([&] { return network.traffic(0).udpInUse && newestAre(network.traffic(0), kWidth / 2, 300); })) {
        return settled;
    }
    const Traffic start[2] = {network.traffic(0), network.traffic(1)};
    const int64_t from = steadyMs();
    int64_t sentSum = 0;
    int samples = 0;
    while (steadyMs() - from < 30000) {
        sleepMs(200);
        sentSum += host::currentBitrate();
        ++samples;
    }
    const int64_t to = steadyMs();
    const Traffic end[2] = {network.traffic(0), network.traffic(1)};
    settled.sound = soundShare(start[0], end[0], start[1], end[1]);
    settled.cleanSound = soundShare(start[1], end[1]);
    settled.pictures = end[0].shown.between(from, to).perSecond;
    settled.cleanPictures = end[1].shown.between(from, to).perSecond;
    const double sent = samples > 0 ? static_cast<double>(sentSum) / samples : 0;
    const double carried = static_cast<double>(end[1].pictureBytes - start[1].pictureBytes) * 8 * 1000 /
                           static_cast<double>(to - from);
    settled.cleanCarried = sent > 0 ? carried / sent : -1;
    return settled;
}

// Eight seats on mixed links for 3 minutes: two clean, two at 2 Mbit/s, one at 1 Mbit/s, one losing a
// tenth with 200 ms each way, one whose link changes every 3 s (clean, 1, 2 or 4 Mbit/s, or 5-10 %
// lost at random) and one cut for 1.5-4 s every 15-25 s, its changes drawn from a fixed seed.
constexpr int kChanging = 6, kCut = 7;
struct LinkState {
    int64_t fromMs = 0;
    LanNetwork::Conditions conditions;
    bool carriesFull = true;  // the full picture fits (a clean or lossy link, not a cut one)
    double soundFits = 1;  // the share of the sound its link carries beside the smallest picture
};
// What a link carries of the sound (in two pieces a packet, each lost on its own) beside the
// smaller picture at its lowest rate.
double soundFits(const LanNetwork::Conditions& c) {
    if (c.cut) return 0;
    double fits = (1 - c.loss) * (1 - c.loss);
    constexpr double kSoundOnTheLink = 1605600, kLowestPictureOnTheLink = 220000;
    if (c.bitsPerSecond > 0) {
        fits *= std::min(1.0, (static_cast<double>(c.bitsPerSecond) - kLowestPictureOnTheLink) / kSoundOnTheLink);
    }
    return fits;
}
std::string seconds(int64_t ms) {
    if (ms < 0) return "never";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000);
    return text;
}
// A link's conditions in a few words, for a change the changing guest missed.
std::string linkText(const LanNetwork::Conditions& c) {
    if (c.bitsPerSecond > 0) return std::to_string(c.bitsPerSecond / 1000000) + " Mbit/s";
    if (c.loss > 0) return std::to_string(static_cast<int>(c.loss * 100 + 0.5)) + " % lost";
    return "clean";
}
LinkState stateOf(int64_t fromMs, const LanNetwork::Conditions& c) {
    return {fromMs, c, !c.cut && (c.bitsPerSecond == 0 || c.bitsPerSecond >= 8000000), soundFits(c)};
}
LanNetwork::Conditions mixedLink(int machine) {
    switch (machine) {
        case 2:
        case 3: return kSlow;
        case 4: return kWeak;
        case 5: return {.loss = 0.1, .delayMs = 200};
        default: return {};
    }
}

struct Mixed {
    bool joined = false;
    double cleanCarried[2] = {-1, -1};  // of what the clean guests were sent, the share that reached them
    double sound[8] = {}, soundFloor[8] = {};  // each guest's share of its sound, and the floor for it
    double smallerSound[8] = {};  // of the sound each was sent, the share sent as the smaller sound
    // The changing link: changes of whether it carries the full picture that were judged (the
    // requirement stood 5 s or until met), those met within 5 s, and the longest it took.
    int changesJudged = 0, changesMet = 0, changesOvertaken = 0;
    int64_t longestChangeMs = 0;
    std::vector<std::string> changesMissed;  // each one not met within 5 s: when, to what, from what, how long
    // The longest a guest was held on the smaller picture after its link carried the full one, and whose.
    int64_t longestHoldMs = 0;
    int heldMachine = -1;
    // Guests on 1-2 Mbit/s links given the full picture again after their link was found too slow.
    int fullAgain = 0;
};

// How long after `fromMs` the guest took `full` (or not), from the picture changes seen; stops at
// `untilMs`: -1 when it did not by then.
int64_t reached(const std::vector<HostWatch::Seen>& changes, int64_t fromMs, int64_t untilMs, bool full) {
    bool now = true;
    for (const HostWatch::Seen& c : changes) {
        if (c.atMs > fromMs) break;
        now = c.full;
    }
    if (now == full) return 0;
    for (const HostWatch::Seen& c : changes) {
        if (c.atMs <= fromMs) continue;
        if (c.atMs > untilMs) break;
        if (c.full == full) return c.atMs - fromMs;
    }
    return -1;
}

Mixed mixed(Stage& stage, Network& network) {
    std::vector<std::string> addresses;
    std::vector<int> machines;
    for (int m = 0; m < 8; ++m) {
        network.lan.setConditions(m, mixedLink(m));
        addresses.push_back(network.lan.address(m));
        machines.push_back(m);
    }
    HostWatch watch(addresses);
    Mixed result;
    const size_t offeredBefore[3] = {network.traffic(2).picturesOffered.size(),
                                     network.traffic(3).picturesOffered.size(),
                                     network.traffic(4).picturesOffered.size()};
    Guests guests(stage, network, machines);
    result.joined = guests.joined();
    if (!result.joined) return result;
    // The changing and the cut links, as they change.
    std::mt19937 draw(108);
    std::vector<LinkState> changing = {stateOf(0, {})}, cut = {stateOf(0, {})};
    const int64_t from = steadyMs(), until = from + 180000;
    changing.front().fromMs = cut.front().fromMs = from;
    Traffic start[8];
    for (int m = 0; m < 8; ++m) start[m] = network.traffic(m);
    int64_t sentSum = 0;
    int samples = 0;
    int64_t nextChange = from, nextCut = from + 15000 + std::uniform_int_distribution<int64_t>(0, 10000)(draw);
    int64_t cutEnds = -1;
    while (steadyMs() < until) {
        const int64_t now = steadyMs();
        if (now >= nextChange) {
            LanNetwork::Conditions c;
            switch (std::uniform_int_distribution<int>(0, 4)(draw)) {
                case 0: break;
                case 1: c = kWeak; break;
                case 2: c = kSlow; break;
                case 3: c = {.bitsPerSecond = 4000000, .queueMs = 100}; break;
                default: c = {.loss = std::uniform_real_distribution<double>(0.05, 0.10)(draw)}; break;
            }
            network.lan.setConditions(kChanging, c);
            changing.push_back(stateOf(now, c));
            nextChange += 3000;
        }
        if (cutEnds < 0 && now >= nextCut) {
            network.lan.setConditions(kCut, {.cut = true});
            cut.push_back(stateOf(now, {.cut = true}));
            cutEnds = now + std::uniform_int_distribution<int64_t>(1500, 4000)(draw);
        } else if (cutEnds >= 0 && now >= cutEnds) {
            network.lan.setConditions(kCut, {});
            cut.push_back(stateOf(now, {}));
            cutEnds = -1;
            nextCut = now + 15000 + std::uniform_int_distribution<int64_t>(0, 10000)(draw);
        }
        sentSum += host::currentBitrate();
        ++samples;
        sleepMs(100);
    }
    const int64_t to = steadyMs();
    network.lan.setConditions(kChanging, {});
    network.lan.setConditions(kCut, {});
    Traffic end[8];
    for (int m = 0; m < 8; ++m) end[m] = network.traffic(m);

    const double sent = samples > 0 ? static_cast<double>(sentSum) / samples : 0;
    for (int m : {0, 1}) {
        const double carried = static_cast<double>(end[m].pictureBytes - start[m].pictureBytes) * 8 * 1000 /
                               static_cast<double>(to - from);
        result.cleanCarried[m] = sent > 0 ? carried / sent : -1;
    }
    // Each guest's sound beside what its link lets through of it, from the clean guests' own share.
    const double clean = (soundShare(start[0], end[0]) + soundShare(start[1], end[1])) / 2;
    const auto fitsOver = [&](const std::vector<LinkState>& states) {
        double weighted = 0;
        for (size_t i = 0; i < states.size(); ++i) {
            const int64_t a = std::max(states[i].fromMs, from);
            const int64_t b = i + 1 < states.size() ? states[i + 1].fromMs : to;
            weighted += states[i].soundFits * static_cast<double>(std::max<int64_t>(0, b - a));
        }
        return weighted / static_cast<double>(to - from);
    };
    for (int m = 0; m < 8; ++m) {
        result.sound[m] = soundShare(start[m], end[m], start[0], end[0]);
        const int offered = end[m].soundOffered - start[m].soundOffered;
        result.smallerSound[m] =
            offered > 0 ? static_cast<double>(end[m].soundInOnePiece - start[m].soundInOnePiece) / offered : 0;
        const double fits = m == kChanging ? fitsOver(changing) : m == kCut ? fitsOver(cut) : soundFits(mixedLink(m));
        result.soundFloor[m] = clean * fits;
    }
    // The changing guest on the picture its link carries: from each change that altered it.
    const std::vector<HostWatch::Seen> changingPictures = watch.pictures(addresses[kChanging]);
    for (size_t i = 1; i < changing.size(); ++i) {
        const bool full = changing[i].carriesFull;
        if (full == changing[i - 1].carriesFull) continue;
        size_t j = i + 1;
        while (j < changing.size() && changing[j].carriesFull == full) ++j;
        const int64_t standsUntil = j < changing.size() ? changing[j].fromMs : to;
        const int64_t took = reached(changingPictures, changing[i].fromMs, standsUntil, full);
        if (took < 0 && standsUntil - changing[i].fromMs < 5000) {
            ++result.changesOvertaken;
            continue;
        }
        ++result.changesJudged;
        const int64_t ms = took < 0 ? standsUntil - changing[i].fromMs : took;
        result.longestChangeMs = std::max(result.longestChangeMs, ms);
        result.changesMet += took >= 0 && took <= 5000;
        if (took < 0 || took > 5000) {
            result.changesMissed.push_back(seconds(changing[i].fromMs - from) + " in, " +
                                           linkText(changing[i - 1].conditions) + " to " +
                                           linkText(changing[i].conditions) + ": " + (took < 0 ? "not within " : "") +
                                           seconds(ms));
        }
    }
    // Held on the smaller picture while its link carried the full one: each stretch of it.
    for (int m : {0, 1, 5, kChanging, kCut}) {
        std::vector<LinkState> states = m == kChanging ? changing : m == kCut ? cut : std::vector<LinkState>{stateOf(from, mixedLink(m))};
        const std::vector<HostWatch::Seen> pictures = watch.pictures(addresses[static_cast<size_t>(m)]);
        for (size_t i = 0; i < states.size(); ++i) {
            if (!states[i].carriesFull || (i > 0 && states[i - 1].carriesFull)) continue;
            size_t j = i + 1;
            while (j < states.size() && states[j].carriesFull) ++j;
            const int64_t stretchFrom = std::max(states[i].fromMs, from);
            const int64_t stretchTo = j < states.size() ? states[j].fromMs : to;
            const int64_t took = reached(pictures, stretchFrom, stretchTo, true);
            const int64_t held = took < 0 ? stretchTo - stretchFrom : took;
            if (held > result.longestHoldMs) {
                result.longestHoldMs = held;
                result.heldMachine = m;
            }
            // Down again within the stretch, without its link's doing: held from there.
            for (const HostWatch::Seen& c : pictures) {
                if (c.atMs <= stretchFrom || c.atMs >= stretchTo || c.full) continue;
                const int64_t back = reached(pictures, c.atMs, stretchTo, true);
                const int64_t again = back < 0 ? stretchTo - c.atMs : back;
                if (again > result.longestHoldMs) {
                    result.longestHoldMs = again;
                    result.heldMachine = m;
                }
            }
        }
    }
    for (int m : {2, 3, 4}) {
        Traffic slow = end[m];
        slow.picturesOffered.erase(
            slow.picturesOffered.begin(),
            std::next(slow.picturesOffered.begin(), static_cast<long>(offeredBefore[m - 2])));
        result.fullAgain += fullAfterFoundSlow(watch, addresses[static_cast<size_t>(m)], slow) != -1;
    }
    return result;
}

void runCells(Stage& stage, Network& network, const std::string& mode, bench::Goals& goals);

// One mode's scenarios, printed with their goals.
void runMode(Stage& stage, Network& network, const std::string& mode, bench::Goals& goals) {
    std::printf("%s:\n", mode.c_str());
    std::fflush(stdout);
    if (quick) {
        for (const auto& [cutMs, r] : cuts(stage, network, false, {1500})) {
            std::printf("  cut %.1f s beside a clean guest: a picture again after %s, the full picture for good after %s\n",
                        cutMs / 1000.0, seconds(r.firstMs).c_str(), seconds(r.fullMs).c_str());
        }
        return;
    }
    for (int time = 0; time < cellTimes; ++time) runCells(stage, network, mode, goals);
}

// Each cell of one mode, or the one --cell names.
void runCells(Stage& stage, Network& network, const std::string& mode, bench::Goals& goals) {
    const auto runs = [](const char* cell) { return onlyCell.empty() || onlyCell == cell; };
    for (const bool weak : {true, false}) {
        if (!runs("cuts")) break;
        const std::vector<std::pair<int, Return>> returns = cuts(stage, network, weak, {1500, 2500, 3500});
        if (returns.empty()) {
            // Nothing to cut: the guests never settled, the clean ones on the full picture.
            std::printf("  cuts %s: the guests were not on their pictures within a minute of joining; goal: %s\n",
                        weak ? "beside a guest on a 1 Mbit/s link" : "beside clean guests only",
                        goals.check(false, "settled before the cuts (" + mode + (weak ? ", beside a weak guest" : "") + ")"));
            std::fflush(stdout);
        }
        for (const auto& [cutMs, r] : returns) {
            std::printf("  cut %.1f s, %s: the full picture for good after %s (floor: a picture again after %s); goal "
                        "within 5 s: %s\n",
                        cutMs / 1000.0, weak ? "beside a guest on a 1 Mbit/s link" : "beside clean guests only",
                        seconds(r.fullMs).c_str(), seconds(r.firstMs).c_str(),
                        goals.check(r.fullMs >= 0 && r.fullMs <= 5000,
                                    "back after a cut (" + mode + (weak ? ", beside a weak guest" : "") + ")"));
            std::fflush(stdout);
        }
    }
    if (runs("wayback")) {
        const Return back = wayBack(stage, network);
        std::printf("  a 2 Mbit/s link cleared beside a guest on a 1 Mbit/s link: the full picture for good after %s "
                    "(floor: a picture after %s); goal within 15 s: %s\n",
                    seconds(back.fullMs).c_str(), seconds(back.firstMs).c_str(),
                    goals.check(back.fullMs >= 0 && back.fullMs <= 15000, "back once its link clears (" + mode + ")"));
        std::fflush(stdout);
    }
    for (const int delayMs : {0, 200}) {
        if (!runs("lossy")) break;
        const auto [onSmaller, cleanOnSmaller] = lossy(stage, network, delayMs);
        std::printf("  10 %% lost at random%s: %.1f s of its first minute on the smaller picture (floor: the clean "
                    "guest's %.1f s); goal at most 5 s: %s\n",
                    delayMs > 0 ? " with 200 ms each way" : "", onSmaller, cleanOnSmaller,
                    goals.check(onSmaller >= 0 && onSmaller <= 5, "random loss (" + mode + ")"));
        std::fflush(stdout);
    }
    if (runs("pairing")) {
        const Pairings paired = pairings(stage, network, 10);
        std::printf("  pairing through 10 %% loss with 200 ms each way, paired 5 s after it asked: %d of %d played "
                    "(floor: every one); goal all: %s\n",
                    paired.paired, paired.tried,
                    goals.check(paired.tried > 0 && paired.paired == paired.tried, "pairing through loss (" + mode + ")"));
        for (const std::string& said : paired.failures) std::printf("    one that did not said: %s\n", said.c_str());
        std::fflush(stdout);
    }
    // On 1 Mbit/s the sound alone does not fit: the picture still comes at what is left.
    for (const LanNetwork::Conditions& link : {kSlow, kWeak}) {
        if (!runs("join")) break;
        const Join join = joinSlow(stage, network, link);
        const int mbits = static_cast<int>(link.bitsPerSecond / 1000000);
        std::printf("  joined on a %d Mbit/s link: %.1f whole pictures a second over 30 s (floor: the clean guest's "
                    "%.1f); goal at least 15: %s\n",
                    mbits, join.pictures, join.cleanPictures,
                    goals.check(join.pictures >= 15,
                                "joining on a " + std::to_string(mbits) + " Mbit/s link (" + mode + ")"));
        std::printf("    over those 30 s the host offered it %.1f pictures a second; %.0f %% of its UDP bytes crossed, "
                    "%.0f %% of the sound recorded arrived whole (%d packets of it sent it over UDP, %d of them the "
                    "smaller sound); its longest time without a picture %s; the guest left UDP sound for TCP %d times, "
                    "came back %d\n",
                    join.offeredPerSecond, join.udpCrossed * 100, join.sound * 100, join.soundOfferedUdp,
                    join.smallerSoundUdp,
                    seconds(join.longestFreezeMs).c_str(), join.toTcpSound, join.backToUdpSound);
        std::printf("    its longest time without a whole packet of sound %s, in which the host sent it %d; the longest "
                    "the host sent it no sound %s (the clean guest %s); the guest stayed on UDP sound through %d "
                    "gaps in it while its picture came; %.0f kbit/s of UDP crossed, %.0f of its TCP picture\n",
                    seconds(join.longestSilenceMs).c_str(), join.sentInSilence, seconds(join.longestUnsentMs).c_str(),
                    seconds(join.cleanLongestUnsentMs).c_str(), join.stayedOnUdp, join.udpKbps, join.tcpPictureKbps);
        for (const std::string& line : join.soundLog) std::printf("      its log: %s\n", line.c_str());
        std::printf("    the full picture again after its link was found too slow for it: %s (floor: never); goal "
                    "never: %s\n",
                    join.fullAgainMs == -2   ? "its link was never found too slow"
                    : join.fullAgainMs == -1 ? "never"
                                             : ("after " + seconds(join.fullAgainMs)).c_str(),
                    goals.check(join.fullAgainMs == -1,
                                "no full picture after too slow, " + std::to_string(mbits) + " Mbit/s (" + mode + ")"));
        std::fflush(stdout);
    }
    if (runs("falls")) {
        const Fall fall = falls(stage, network);
        std::printf("  a link falling to 2 Mbit/s: %.1f %% of its sound in the first 5 s, %.1f %% over 30 s (floor: the "
                    "clean guest's %.1f %% and %.1f %%); goals 0.8 and 0.9 of the floor: %.2f %s, %.2f %s\n",
                    fall.first5 * 100, fall.over30 * 100, fall.clean5 * 100, fall.clean30 * 100,
                    fall.clean5 > 0 ? fall.first5 / fall.clean5 : 0,
                    goals.check(fall.clean5 > 0 && fall.first5 >= 0.8 * fall.clean5, "a falling link's first 5 s (" + mode + ")"),
                    fall.clean30 > 0 ? fall.over30 / fall.clean30 : 0,
                    goals.check(fall.clean30 > 0 && fall.over30 >= 0.9 * fall.clean30, "a falling link's 30 s (" + mode + ")"));
        std::fflush(stdout);
    }
    if (runs("mixed")) {
        const Mixed m = mixed(stage, network);
        if (!m.joined) {
            std::printf("  eight seats on mixed links: not all joined within two minutes; goal: %s\n",
                        goals.check(false, "eight seats joined (" + mode + ")"));
        } else {
            std::printf("  eight seats on mixed links, 3 minutes: the clean guests got %.2f and %.2f of the rate they "
                        "were sent (goal 0.9: %s)\n",
                        m.cleanCarried[0], m.cleanCarried[1],
                        goals.check(m.cleanCarried[0] >= 0.9 && m.cleanCarried[1] >= 0.9,
                                    "clean guests among mixed links (" + mode + ")"));
            static const char* const kNames[8] = {"clean",      "clean",    "2 Mbit/s", "2 Mbit/s",
                                                  "1 Mbit/s",   "10 % lost, 200 ms", "changing", "cut now and then"};
            bool soundMet = true;
            std::printf("    sound, each beside its floor (the clean guests' share times what its link lets through "
                        "of it beside the smallest picture):");
            for (int g = 0; g < 8; ++g) {
                soundMet = soundMet && m.sound[g] >= 0.9 * m.soundFloor[g];
                std::printf("%s %s %.1f %% (%.1f %%)", g ? "," : "", kNames[g], m.sound[g] * 100, m.soundFloor[g] * 100);
            }
            std::printf("; goal 0.9 of each floor: %s\n", goals.check(soundMet, "sound among mixed links (" + mode + ")"));
            std::printf("      of what each was sent, as the smaller sound (24 kHz mono):");
            for (int g = 0; g < 8; ++g) std::printf("%s %s %.0f %%", g ? "," : "", kNames[g], m.smallerSound[g] * 100);
            std::printf("\n");
            std::printf("    the changing link: %d changes of the picture it carries judged, %d on it within 5 s, the "
                        "longest %s, %d overtaken by the next (floor: 0 s); goal every one within 5 s: %s\n",
                        m.changesJudged, m.changesMet, seconds(m.longestChangeMs).c_str(), m.changesOvertaken,
                        goals.check(m.changesMet == m.changesJudged, "a changing link followed (" + mode + ")"));
            for (const std::string& missed : m.changesMissed) std::printf("      missed: %s\n", missed.c_str());
            std::printf("    the longest a guest was held on the smaller picture while its link carried the full one: "
                        "%s (%s; floor: 0 s); goal at most 15 s: %s\n",
                        seconds(m.longestHoldMs).c_str(), m.heldMachine >= 0 ? kNames[m.heldMachine] : "none",
                        goals.check(m.longestHoldMs <= 15000, "nobody held down (" + mode + ")"));
            std::printf("    guests on 1-2 Mbit/s links given the full picture again after their link was found too "
                        "slow: %d of 3 (floor: 0); goal 0: %s\n",
                        m.fullAgain, goals.check(m.fullAgain == 0, "no full picture after too slow, mixed (" + mode + ")"));
        }
        std::fflush(stdout);
    }
    if (!runs("settled")) return;
    const Settled settled = slowSound(stage, network);
    std::printf("  settled on a 2 Mbit/s link, 30 s: %.1f %% of its sound (floor: the clean guest's %.1f %%; goal 0.9 "
                "of it: %.2f %s), %.1f whole pictures a second (the clean guest's %.1f; goal 40: %s); the clean guest "
                "got %.2f of what it was sent (goal 0.9: %s)\n",
                settled.sound * 100, settled.cleanSound * 100,
                settled.cleanSound > 0 ? settled.sound / settled.cleanSound : 0,
                goals.check(settled.cleanSound > 0 && settled.sound >= 0.9 * settled.cleanSound,
                            "a slow guest's sound (" + mode + ")"),
                settled.pictures, settled.cleanPictures,
                goals.check(settled.pictures >= 40, "a slow guest's pictures (" + mode + ")"), settled.cleanCarried,
                goals.check(settled.cleanCarried >= 0.9, "the clean guest beside it (" + mode + ")"));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Run run = bench::parseRun(argc, argv);
    quick = run.quick;
    std::string onlyMode;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cell") == 0) onlyCell = argv[i + 1];
        if (std::strcmp(argv[i], "--times") == 0) cellTimes = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--mode") == 0) onlyMode = argv[i + 1];
    }
    // An ordinary user makes the bench's network in a user namespace of his own: the run starts
    // itself again there.
    if (geteuid() != 0 && getenv("QUARN_WEAK_LINKS_INSIDE") == nullptr) {
        // By an open descriptor of its own program, which stays the program that runs even when a
        // build replaces the file meanwhile (its path then names nothing).
        const int self = open("/proc/self/exe", O_RDONLY);
        if (self < 0) {
            std::printf("cannot open its own program again: %s\n", std::strerror(errno));
            return 1;
        }
        std::vector<std::string> arguments = {"/usr/bin/unshare", "--map-current-user", "--keep-caps", "--net",
                                              "--mount", "--", "/proc/self/fd/" + std::to_string(self)};
        arguments.insert(arguments.end(), run.arguments.begin() + 1, run.arguments.end());
        setenv("QUARN_WEAK_LINKS_INSIDE", bench::runnerText().c_str(), 1);
        std::vector<char*> argvAgain;
        for (std::string& a : arguments) argvAgain.push_back(a.data());
        argvAgain.push_back(nullptr);
        execv(argvAgain[0], argvAgain.data());
        std::printf("cannot start again in a user namespace of its own: %s\n", std::strerror(errno));
        return 1;
    }
    const char* outside = getenv("QUARN_WEAK_LINKS_INSIDE");
    const std::string runner =
        outside != nullptr ? std::string(outside) + ", in a user namespace of its own" : bench::runnerText();
    test::TempDir folder("quarn-weak-links-bench");
    setenv("QUARN_DATA_DIR", folder.path().c_str(), 1);
    test::PrivateSoundServer sound({"quarn_host_out"});
    if (!sound.running()) {
        std::printf("no sound server: %s\n", sound.why().c_str());
        return 1;
    }
    test::PrivateXServer screen(kWidth, kHeight, true);
    if (!screen.running()) {
        std::printf("no X server: %s\n", screen.why().c_str());
        return 1;
    }
    test::TonePlayer tone(1000);
    if (!tone.waitUntilPlaying()) {
        std::printf("the tone does not play: %s\n", tone.why().c_str());
        return 1;
    }
    host::setStreamLimits(1080, 8);
    bench::Goals goals(quick);
    {
        Network network;
        if (!network.lan.ready()) {
            std::printf("no network of the bench's own: %s\n", network.lan.failure().c_str());
            return 1;
        }
        host::live::BusyScreen busy;
        Stage stage;
        if (!stage.started()) {
            std::printf("could not start the host: %s\n", stage.why().c_str());
            return 1;
        }
        std::printf("weak links as %s: a %dx%d screen changing all over 60 times a second at 8 Mbit/s, a tone\n",
                    runner.c_str(), kWidth, kHeight);
        for (const bool loaded : {false, true}) {
            if (quick && loaded) break;
            if (!onlyMode.empty() && onlyMode != (loaded ? "loaded" : "quiet")) continue;
            std::unique_ptr<bench::BusyCores> game;
            if (loaded) game = std::make_unique<bench::BusyCores>();
            runMode(stage, network, loaded ? "loaded, a game of one busy thread per core beside it all" : "quiet", goals);
        }
    }
    return bench::finishRun(run, goals);
}
