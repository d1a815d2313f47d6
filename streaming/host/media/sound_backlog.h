#pragma once
// What of the recorded sound is still worth sending. Where the capture thread could not take the
// sound as it came (a busy computer held it or the sound server up, or the server filled a hole
// in the recording with silence of its length), the server hands over all it kept at once:
// seconds of it after a long stall. No guest keeps more than kMostSoundBehindMs of sound (the
// guest's buffer, tolerance and room for bursts at their largest) and it cuts what is older as it
// arrives; sent at once, that older part floods a slow guest's link for nothing and crowds out the
// picture and the newer sound behind it.
#include <cstdint>
#include <vector>

namespace qn::host {

inline constexpr int64_t kMostSoundBehindMs = 400;

// Leaves the newest kMostSoundBehindMs of `pending` (48 kHz stereo 16-bit samples not sent yet),
// in whole frames, and drops what came before it.
void dropStaleSound(std::vector<uint8_t>& pending);

}  // namespace qn::host
