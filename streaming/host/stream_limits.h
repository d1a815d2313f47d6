#pragma once
// The picture limits every host streams with. They belong to the process, not to one host: the
// Streaming tab sets them before hosting starts and whenever the user changes them, and the
// capture reads them each frame.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qn::host {

inline std::atomic<int32_t> maxPictureHeight{1080};  // pixels; 0 means the monitor's own height
inline std::atomic<int32_t> targetBitrate{8000000};  // bit/s
// A lower rate the relay sets while its guests' connections cannot keep up; 0 or less means none.
inline std::atomic<int32_t> relayBitrateCap{0};  // bit/s
// A lower rate the host sets while a guest on the local network loses the picture on the way or
// falls behind on TCP (link_rate.h); 0 or less means none. Each host starts without one.
inline std::atomic<int32_t> linkBitrateCap{0};  // bit/s

// How many of the latest pictures sent over UDP the host keeps, for repair requests and the rate
// it judges from them: two seconds at 60 pictures a second.
inline constexpr size_t kFrameHistoryLength = 120;

}  // namespace qn::host
