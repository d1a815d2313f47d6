#include "streaming/host/media/smaller_sound.h"

#include <algorithm>

#include "streaming/net/byte_order.h"

namespace qn::host {

std::vector<uint8_t> smallerSoundPacket(const uint8_t* samples) {
    constexpr int kFrames = static_cast<int>(net::kAudioBlockFrames);
    // A frame of the block, both sides mixed; the block's edges stand in for the frames beyond
    // them.
    const auto mixed = [samples](int frame) {
        const uint8_t* at = samples + static_cast<size_t>(std::clamp(frame, 0, kFrames - 1)) * net::kAudioFrameBytes;
        return static_cast<int>(static_cast<int16_t>(net::getU16(at))) +
               static_cast<int>(static_cast<int16_t>(net::getU16(at + 2)));
    };
    std::vector<uint8_t> mono(kSmallerSoundBytes);
    for (int i = 0; i < kFrames / 2; ++i) {
        // 1-2-1 over three frames: nothing at half the rate, half as loud at a quarter of it.
        const int sum = mixed(2 * i - 1) + 2 * mixed(2 * i) + mixed(2 * i + 1);
        net::putU16(mono.data() + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(sum / 8)));
    }
    return net::makeAudioPacket(mono.data(), mono.size(), kSmallerSoundRate, 1);
}

bool getsSmallerSound(double share) { return share < 1; }

double packetShareOf(double share) {
    return getsSmallerSound(share) ? std::min(1.0, share / kSmallerSoundCost) : 1.0;
}

}  // namespace qn::host
