/*
 * Turns the raw IPv4 packets a relay hands over into a tally of a guest's traffic. transportOf
 * finds the ports and payload in a packet, and both the drop rule of LostConnections and
 * Traffic::note go by its answer. Traffic::note sorts packets by direction, protocol and port, and
 * passes the video fragments that crossed on to ShownPictures, which works out when a picture
 * could be shown. Traffic and ShownPictures take no lock, so calls on one object must not overlap;
 * the drop rule shares atomics instead.
 */
#include "streaming/guest/test_support/lan_traffic.h"

#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"

namespace qn::host::live {
namespace {

// Notes the port a guest subscribed from.
void noteOwnPort(std::vector<uint16_t>& ports, uint16_t port) {
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
}
bool isOwnPort(const std::vector<uint16_t>& ports, uint16_t port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace

LostConnections::LostConnections(uint16_t port, int connections) : port_(port), connections_(connections) {}

// The rule holds the state by shared pointer and the port and count by value, so it may outlive
// the object that made it.
std::function<bool(const uint8_t*, size_t, bool)> LostConnections::drop() const {
    return [state = state_, port = port_, connections = connections_](const uint8_t* packet, size_t size,
                                                                       bool toMachine) {
        if (!state->losing) return false;
        const std::optional<Transport> t = transportOf(packet, size);
        if (!t || t->protocol != IPPROTO_TCP || (toMachine ? t->from : t->to) != port) return false;
        constexpr uint8_t kSyn = 0x02, kAck = 0x10;
        // A SYN with ACK is an answer and does not count. The SYN that reaches the limit is itself
        // still lost: with connections at 2, the first and second SYN are dropped and the third
        // passes.
        if (!toMachine && (t->tcpFlags & (kSyn | kAck)) == kSyn && ++state->lost >= connections) state->losing = false;
        return true;
    };
}

std::optional<Transport> transportOf(const uint8_t* packet, size_t size) {
    if (size < 20 || (packet[0] >> 4) != 4) return std::nullopt;
    // A later piece of a datagram the network cut up (longer than a link's frame) carries no
    // transport header.
    if (((packet[6] & 0x1F) << 8 | packet[7]) != 0) return std::nullopt;
    const size_t header = (packet[0] & 0x0F) * 4u;
    // The header's own length cuts off padding behind the packet, and the received size bounds it
    // when the header claims more.
    const size_t total = std::min<size_t>(size, static_cast<size_t>(packet[2]) << 8 | packet[3]);
    if (total < header + 8) return std::nullopt;
    Transport t;
    t.protocol = packet[9];
    const uint8_t* p = packet + header;
    t.from = static_cast<uint16_t>(p[0] << 8 | p[1]);
    t.to = static_cast<uint16_t>(p[2] << 8 | p[3]);
    size_t transportHeader = 8;
    if (t.protocol == IPPROTO_TCP) {
        if (total < header + 20) return std::nullopt;
        transportHeader = (p[12] >> 4) * 4u;
        t.tcpFlags = p[13];
    } else if (t.protocol != IPPROTO_UDP) {
        return std::nullopt;
    }
    // TCP options can make the header longer than the 20 bytes checked above: an offset of 8 words
    // needs 32.
    if (total < header + transportHeader) return std::nullopt;
    // Points into the caller's packet, so it is good only as long as those bytes are.
    t.payload = p + transportHeader;
    t.size = total - header - transportHeader;
    return t;
}

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ShownPictures::fragment(const net::VideoFragmentView& f, int64_t nowMs) {
    if (f.count == 0 || f.index >= f.count || done(f.frameId)) return;
    Arriving& a = arriving_[f.frameId];
    // The first fragment to arrive, whichever its index, fixes the count. Later ones that disagree
    // and duplicates are left out, so `have` counts different indices.
    if (a.got.empty()) a.got.assign(f.count, false);
    if (a.got.size() != f.count || a.got[f.index]) return;
    a.got[f.index] = true;
    a.keyframe = f.keyframe();
    if (f.index == 0 && f.size >= net::kVideoHeaderSize) {
        // Little-endian, and only in the first fragment: 0x80 0x07 gives 1920.
        a.width = static_cast<uint16_t>(f.payload[9] | f.payload[10] << 8);
    }
    if (++a.have < f.count) return;
    whole_[f.frameId] = {a.keyframe, a.width};
    arriving_.erase(f.frameId);
    if (a.keyframe && (!last_ || *last_ < f.frameId)) {
        // A whole keyframe past the last shown picture: the pictures before it are skipped.
        std::erase_if(whole_, [&](const auto& entry) { return entry.first < f.frameId; });
        // One less than the keyframe, so that the loop below shows the keyframe itself. With 10
        // shown, 11 missing and 12 waiting, a whole keyframe 13 drops 12, sets the last to 12 and
        // is shown next. For id 0 the subtraction wraps, and the loop's increment wraps back.
        last_ = f.frameId - 1;
    }
    // Filling a gap can release several waiting pictures, all noted at the same time. Nothing is
    // shown until a keyframe has set last_.
    while (last_ && whole_.count(*last_ + 1) != 0) {
        ++*last_;
        shown_.push_back({nowMs, whole_[*last_].width, *last_});
        whole_.erase(*last_);
    }
    // Kept for a few seconds of pictures at most.
    const uint32_t newest = f.frameId;
    // Once picture 1000 is whole, ids below 400 go.
    std::erase_if(arriving_, [&](const auto& entry) { return entry.first + 600 < newest; });
    std::erase_if(whole_, [&](const auto& entry) { return entry.first + 600 < newest; });
}

ShownPictures::Span ShownPictures::between(int64_t fromMs, int64_t toMs) const {
    Span span;
    // Pictures at 100 and 500 in a span of 0 to 1000 leave gaps of 100, 400 and 500: the longest
    // is 500, at 2 a second. With no picture the whole span is the freeze.
    int64_t previous = fromMs;
    for (const Shown& s : shown_) {
        if (s.atMs < fromMs || s.atMs > toMs) continue;
        ++span.pictures;
        span.longestFreezeMs = std::max(span.longestFreezeMs, s.atMs - previous);
        previous = s.atMs;
    }
    span.longestFreezeMs = std::max(span.longestFreezeMs, toMs - previous);
    span.perSecond = toMs > fromMs ? span.pictures * 1000.0 / static_cast<double>(toMs - fromMs) : 0;
    return span;
}

void Traffic::note(const uint8_t* packet, size_t size, bool toMachine, bool crosses) {
    // This part must come before transportOf, which gives nothing for the later pieces of a cut
    // datagram: past the return below they would go uncounted.
    if (toMachine && size >= 20 && packet[9] == IPPROTO_UDP) {
        ++udpPacketsOffered;
        udpBytesOffered += static_cast<int64_t>(size);
        if (crosses) udpBytesCrossed += static_cast<int64_t>(size);
        // A packet of sound is cut into two pieces on the way: it arrives once its last piece
        // crossed, and the pieces before it.
        const auto piece = soundInPieces.find(static_cast<uint16_t>(packet[4] << 8 | packet[5]));
        const bool later = ((packet[6] & 0x1F) << 8 | packet[7]) != 0;
        if (later && piece != soundInPieces.end()) {
            // One lost piece spoils the packet for good. The entry exists only if the first piece
            // was noted further down; the piece with the more-fragments bit clear is the last and
            // settles the count.
            piece->second = piece->second && crosses;
            if ((packet[6] & 0x20) == 0) {
                ++soundOffered;
                soundArrived += piece->second;
                soundSent.emplace_back(steadyMs(), piece->second);
                soundInPieces.erase(piece);
            }
        }
    }
    const std::optional<Transport> t = transportOf(packet, size);
    if (!t) return;
    if (t->protocol == IPPROTO_TCP && (t->from == 28769 || t->to == 28769) && (t->tcpFlags & 0x05) != 0) {
        ++tcpSoundEnds;
    }
    if (!toMachine) {
        if (crosses && t->protocol == IPPROTO_UDP && t->to == 28770 && t->size >= 5 &&
            net::datagramTag(t->payload, t->size) == net::kVideoSubscribeTag) {
            udpInUse = (t->payload[4] & 1) != 0;
            ++subscriptions;
            noteOwnPort(picturePorts, t->from);
        }
        if (crosses && t->protocol == IPPROTO_UDP && t->to == 28767 && t->size >= 4 &&
            net::datagramTag(t->payload, t->size) == net::kAudioSubscribeTag) {
            noteOwnPort(soundPorts, t->from);
        }
        if (crosses && t->protocol == IPPROTO_UDP && t->to == 28770 && t->size >= 4 &&
            net::datagramTag(t->payload, t->size) == net::kVideoRepairTag) {
            ++repairRequests;
        }
        if (crosses && t->protocol == IPPROTO_UDP && t->to == 28770 && t->size >= 4 &&
            net::datagramTag(t->payload, t->size) == net::kKeyframeRequestTag) {
            keyframeAsks.push_back(steadyMs());
        }
        return;
    }
    if (t->protocol == IPPROTO_UDP && t->from == 28767 && t->size > 100 && std::memcmp(t->payload, "QNA1", 4) == 0) {
        if ((packet[6] & 0x20) != 0) {
            // Its first piece: the rest follow.
            soundInPieces[static_cast<uint16_t>(packet[4] << 8 | packet[5])] = crosses;
            // Bounds the entries whose last piece never came. The lowest IP id goes, which need
            // not be the oldest.
            if (soundInPieces.size() > 256) soundInPieces.erase(soundInPieces.begin());
        } else {
            ++soundOffered;
            ++soundInOnePiece;
            soundArrived += crosses;
            soundSent.emplace_back(steadyMs(), crosses);
        }
    }
    if (t->protocol == IPPROTO_UDP && t->from == 28770) {
        const auto fragment = net::readVideoFragment(t->payload, t->size);
        if (fragment && !fragment->repair()) {
            // An entry already there keeps its time, so later fragments of the picture can only
            // fill in the width.
            Offered& offered = picturesOffered.try_emplace(fragment->frameId, Offered{steadyMs(), 0}).first->second;
            if (fragment->index == 0 && fragment->size >= net::kVideoHeaderSize) {
                offered.width = static_cast<uint16_t>(fragment->payload[9] | fragment->payload[10] << 8);
            }
        } else if (fragment && !picturesOffered.empty() && picturesOffered.rbegin()->first >= fragment->frameId + 30) {
            // With 130 the newest picture offered, a repair of 100 counts and one of 101 does not.
            fillCopies.push_back(steadyMs());
        }
    }
    if (t->protocol == IPPROTO_UDP && crosses) {
        if (const auto fragment = net::readVideoFragment(t->payload, t->size)) {
            shown.fragment(*fragment, steadyMs());
            pictures.insert(fragment->frameId);
            pictureBytes += static_cast<int64_t>(t->size);
            if (isOwnPort(picturePorts, t->to)) ++(fragment->repair() ? ownRepairs : ownFragments);
            if (fragment->keyframe()) keyframes.insert(fragment->frameId);
            if (fragment->index == 0 && fragment->size >= net::kVideoHeaderSize) {
                const auto width = static_cast<uint16_t>(fragment->payload[9] | fragment->payload[10] << 8);
                widths[fragment->frameId] = width;
                // Repairs are left out, so that a first fragment sent again as one does not count
                // the picture twice.
                if (!fragment->repair()) ++widthsAtPort[t->to][width];
            }
        } else if (t->from == 28767 && t->size > 11 && std::memcmp(t->payload, "QNA1", 4) == 0) {
            ++soundPackets;
            if (isOwnPort(soundPorts, t->to)) ++ownSoundPackets;
        }
    }
    if (t->protocol == IPPROTO_TCP && t->from == 28766) {
        if ((t->tcpFlags & 0x05) != 0) tcpPictureEnded = true;  // FIN or RST
        // No sequence number is looked at, so data sent again is counted again.
        if (crosses) tcpPictureBytes += static_cast<int64_t>(t->size);
        if (!crosses && t->size > 0) ++tcpPictureStalled;
    }
}

std::pair<uint16_t, uint16_t> ownPorts(const Traffic& t) {
    // 0 stands for a port not noted yet.
    return {t.picturePorts.empty() ? 0 : t.picturePorts.back(), t.soundPorts.empty() ? 0 : t.soundPorts.back()};
}

}  // namespace qn::host::live
