#pragma once
// What crossed a guest's link on a network of the test's own (testing/lan_network.h), as its relay
// saw it: the picture's fragments and the sound's packets the guest got over UDP, what it asked the
// host for, and what the host wrote to its picture connection; and a rule for the relay that loses
// the machine's connections to a port of this PC for a while.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "streaming/net/video_messages.h"

namespace qn::host::live {

// An IPv4 packet's transport: protocol, ports and payload.
struct Transport {
    uint8_t protocol = 0;
    uint16_t from = 0, to = 0;
    const uint8_t* payload = nullptr;
    size_t size = 0;
    uint8_t tcpFlags = 0;
};

std::optional<Transport> transportOf(const uint8_t* packet, size_t size);

// The steady clock in milliseconds, the time the traffic is noted in.
int64_t steadyMs();

// A link's drop rule (LanNetwork::Conditions::drop) that, from start() on, loses every TCP packet
// of this PC's `port`, both ways, until the machine has tried to open `connections` connections to
// it meanwhile (each SYN it sends counts, a retry too). Copies share one state, which the relay's
// thread asks for as long as the conditions stand.
class LostConnections {
public:
    LostConnections(uint16_t port, int connections);
    void start() const { state_->losing = true; }
    // The connections tried and lost so far.
    int lost() const { return state_->lost.load(); }
    std::function<bool(const uint8_t* packet, size_t size, bool toMachine)> drop() const;

private:
    struct State {
        std::atomic<bool> losing{false};
        std::atomic<int> lost{0};
    };
    uint16_t port_;
    int connections_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The pictures a guest could show from what crossed its link over UDP: a picture is whole once
// every fragment of it crossed (a repair's copy too), and shown once it is whole and either the
// picture before it was shown or it is a keyframe past the last one shown, as the guest puts
// pictures back together in order and skips to a whole keyframe where one is missing.
class ShownPictures {
public:
    struct Shown {
        int64_t atMs;  // when its last fragment crossed
        uint16_t width;
        uint32_t id;  // the picture's frame id
    };

    void fragment(const net::VideoFragmentView& f, int64_t nowMs);

    const std::vector<Shown>& shown() const { return shown_; }

    // Of the pictures shown from `fromMs` to `toMs`: how many, and the longest time without one
    // (the stretches from `fromMs` to the first and from the last to `toMs` counted too).
    struct Span {
        int pictures = 0;
        int64_t longestFreezeMs = 0;
        double perSecond = 0;
    };
    Span between(int64_t fromMs, int64_t toMs) const;

private:
    struct Arriving {
        std::vector<bool> got;
        int have = 0;
        bool keyframe = false;
        uint16_t width = 0;
    };
    struct Whole {
        bool keyframe = false;
        uint16_t width = 0;
    };
    bool done(uint32_t id) const { return (last_ && id <= *last_) || whole_.count(id) != 0; }

    std::map<uint32_t, Arriving> arriving_;
    std::map<uint32_t, Whole> whole_;  // whole, not shown yet
    std::optional<uint32_t> last_;  // the last picture shown
    std::vector<Shown> shown_;
};

// What crossed each guest's link, as the relay saw it.
struct Traffic {
    // Notes an IPv4 packet offered to the link (`toMachine`: on its way to the guest), which
    // `crosses` or not.
    void note(const uint8_t* packet, size_t size, bool toMachine, bool crosses);

    std::set<uint32_t> pictures;  // ids of the picture frames whose fragments reached it over UDP
    // The picture frames (not repairs) the host sent it over UDP, whether they crossed or not, by
    // id: when the first fragment of each was offered to the link, and its width (0 until the
    // fragment that holds it was offered).
    struct Offered {
        int64_t atMs = 0;
        uint16_t width = 0;
    };
    std::map<uint32_t, Offered> picturesOffered;
    // The IP packets of UDP the host offered its link, their bytes, and the bytes of those that
    // crossed.
    int udpPacketsOffered = 0;
    int64_t udpBytesOffered = 0;
    int64_t udpBytesCrossed = 0;
    std::map<uint32_t, uint16_t> widths;  // of those whose first fragment reached it: the picture's width
    // The pictures whose first fragment reached each of its ports, by width.
    std::map<uint16_t, std::map<uint16_t, int>> widthsAtPort;
    int64_t pictureBytes = 0;  // of the picture's fragments that reached it over UDP
    int soundPackets = 0;  // QNA1 packets that reached it over UDP
    // Packets of sound (not answers to a subscription) the host sent it over UDP, and of those
    // the ones that crossed whole (a packet goes in two pieces, and is lost when either is).
    int soundOffered = 0;
    int soundArrived = 0;
    int soundInOnePiece = 0;  // of those offered, packets small enough to cross in one piece
    // The same a packet each: when the host sent it, and whether it arrived.
    std::vector<std::pair<int64_t, bool>> soundSent;
    // When the host sent it copies of pictures it had long had (LinkAsk::padTo fills its link with
    // them, to see whether it carries more): repairs of a picture 30 or more before the newest.
    std::vector<int64_t> fillCopies;
    std::map<uint16_t, bool> soundInPieces;  // by IP id: whether each piece of it so far crossed
    ShownPictures shown;  // the pictures it could show of those that reached it over UDP
    std::vector<int64_t> keyframeAsks;  // when it asked the host for a keyframe
    int64_t tcpPictureBytes = 0;  // of its picture connection, that reached it
    int tcpPictureStalled = 0;  // segments of its picture connection with data the link did not carry
    bool tcpPictureEnded = false;  // the host ended its picture connection (FIN or RST offered)
    bool udpInUse = false;  // it told the host it takes its picture over UDP
    int tcpSoundEnds = 0;  // segments ending its sound connection (FIN or RST offered, either way)
    int repairRequests = 0;  // it asked the host for pieces of pictures again
    int subscriptions = 0;  // picture subscriptions it sent
    // The ports it subscribed to the picture and the sound from itself (what others forge in its
    // name crosses their own links), the latest last.
    std::vector<uint16_t> picturePorts, soundPorts;
    int ownFragments = 0;  // picture fragments (not repairs) that reached one of its picture ports
    int ownRepairs = 0;  // repair fragments that did
    int ownSoundPackets = 0;  // sound packets that reached one of its sound ports
    std::set<uint32_t> keyframes;  // ids of the keyframes whose fragments reached it
};

// The newest picture port the guest subscribed from, and its newest sound port.
std::pair<uint16_t, uint16_t> ownPorts(const Traffic& t);

}  // namespace qn::host::live
