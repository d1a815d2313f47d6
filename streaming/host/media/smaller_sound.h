#pragma once
// The sound a link too slow for it is sent. 48 kHz stereo is 1.6 Mbit/s on the wire, each packet
// in two pieces; sent only a share of those packets, a 1 Mbit/s link's guest heard its sound break
// up, two fifths of it at most. Such a link gets the sound as 24 kHz mono instead: the same 10 ms
// a packet, a quarter of the bytes, one piece each (0.42 Mbit/s), so all of it arrives and none of
// it breaks up. A guest plays it at the rate its output is open at. What a link is sent is still
// reckoned as a share of the full sound's bits (sound_share.h): the smaller sound is
// kSmallerSoundCost of them, and a link that carries less still is sent that share of its packets.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "streaming/host/media/link_rate.h"
#include "streaming/net/audio_messages.h"

namespace qn::host {

inline constexpr uint16_t kSmallerSoundRate = 24000;
inline constexpr size_t kSmallerSoundBytes = net::kAudioBlockBytes / 4;  // 240 mono samples
inline constexpr double kSmallerSoundCost = static_cast<double>(linkBytesOf(net::kAudioHeaderSize + kSmallerSoundBytes)) /
                                            static_cast<double>(linkBytesOf(net::kAudioPacketSize));

// One 10 ms block of 48 kHz stereo (kAudioBlockBytes) as a QNA1 packet of the smaller sound: both
// sides mixed, every second frame of it smoothed first so that what the lower rate cannot hold
// does not fold back into what it can.
std::vector<uint8_t> smallerSoundPacket(const uint8_t* samples);

// Whether a link sent `share` of the full sound's bits gets the smaller sound, and the share of
// those packets it is sent (of the full sound's packets where it is sent all of it).
bool getsSmallerSound(double share);
double packetShareOf(double share);

}  // namespace qn::host
