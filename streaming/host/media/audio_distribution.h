#pragma once
// The computer's sound goes out in 10 ms QNA1 packets: one datagram to each UDP subscriber of port
// 28767, one length-prefixed record to each TCP listener of port 28769. An address has one
// subscription for each device that receives media there (subscriber_places.h); a port that
// answers "unreachable" is no subscriber's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "streaming/host/host_record.h"

namespace qn::host {

inline constexpr int64_t kAudioSubscriberLifetimeMs = 6000;

// Drops sound subscribers whose last QNAS is 6 seconds old.
void expireAudioSubscribers(Host& host, int64_t nowMs) QN_REQUIRES(host.media.clientsMutex);

// The share of its sound the guest at `ip` is sent over UDP where its link was found too slow for
// the full picture (its picture, over UDP or TCP, is or moves to the smaller one): that its UDP
// picture's link carries (sound_share.h); below 1, as the smaller sound (smaller_sound.h). None for
// any other: it is sent all, as it comes.
// A subscription anyone could have forged says nothing of its address's link.
std::optional<double> slowLinkSoundShare(const Host& host, const std::string& ip) QN_REQUIRES(host.media.clientsMutex);

// One 1935-byte record (the packet's length, then the QNA1 packet) to every subscriber and
// listener, after dropping subscribers that went silent. Never waits for a guest's network.
// `newer`: the records handed over with it after it (a stall's backlog), of which a guest on a slow
// link is sent only what its link takes (sound_backlog.h).
void distributeAudio(Host& host, const std::vector<uint8_t>& record, int64_t nowMs, size_t newer = 0);

// One datagram that arrived on UDP 28767 (4 to 64 bytes) at the host's address `arrivedAt` (empty:
// unknown): a subscription is added or renewed and answered, unless its address has all it may.
void handleAudioDatagram(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from,
                         int64_t nowMs, const std::string& arrivedAt = "");

// Service threads of the running host (started and stopped with it).
void audioCaptureThread(Host& host);  // system sound capture
void audioUdpThread(Host& host);  // UDP 28767: sound subscriptions

}  // namespace qn::host
