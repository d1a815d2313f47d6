#pragma once
// The frame handler both sessions install on their VideoPipeline: decodes one whole QNV1 message
// and hands the picture to the window (or the headless runner) through GuestApp's frame members
// and the kFrameReady notice. Runs on the decode thread only.
#include <cstdint>
#include <vector>

#include "streaming/guest/guest_app.h"
#include "streaming/guest/h264_decoder.h"

namespace qn::guest {

// A message is used only when it is a QNV1 with a non-zero payload that is all there and a non-zero
// width and height. A picture is stored upside down while flipPicture is set.
void presentFrame(GuestApp& app, H264Decoder& decoder, const std::vector<uint8_t>& message);

}  // namespace qn::guest
