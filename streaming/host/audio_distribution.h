#pragma once
// The computer's sound goes out in 10 ms QNA1 packets: one datagram to each UDP subscriber of port
// 28767, one length-prefixed record to each TCP listener of port 28769.
#include <cstdint>
#include <vector>

#include "streaming/host/host_record.h"

namespace qn::host {

inline constexpr int64_t kAudioSubscriberLifetimeMs = 6000;

// Drops sound subscribers whose last QNAS is 6 seconds old.
void expireAudioSubscribers(Host& host, int64_t nowMs) QN_REQUIRES(host.clientsMutex);

// One 1935-byte record (the packet's length, then the QNA1 packet) to every subscriber and
// listener, after dropping subscribers that went silent. Never waits for a guest's network.
void distributeAudio(Host& host, const std::vector<uint8_t>& record, int64_t nowMs);

// A service thread of the running host (started and stopped with it).
void audioCaptureThread(Host& host);  // system sound capture

}  // namespace qn::host
