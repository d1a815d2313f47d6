/*
 * Checks a video message, decodes it, flips the picture if asked, and swaps it into GuestApp
 * before posting the notice; a failure on the way leaves the last picture in place.
 */
#include "streaming/guest/present_frame.h"

#include <algorithm>
#include <cstring>

#include "streaming/net/video_messages.h"

namespace qn::guest {

void presentFrame(GuestApp& app, H264Decoder& decoder, const std::vector<uint8_t>& message) {
    const auto view = net::readVideoMessage(message.data(), message.size());
    if (!view || view->header.length == 0 || view->header.width == 0 || view->header.height == 0) return;
    if (!decoder.init(view->header.width, view->header.height)) return;
    std::vector<uint8_t>& pixels = decoder.pictureBuffer;
    int width = 0, height = 0;
    if (!decoder.decode(view->data, view->header.length, view->header.keyframe(), pixels, width, height)) return;
    if (app.flipPicture && height > 1) {
        const size_t row = static_cast<size_t>(width) * 4;
        // Rows are swapped from the outside in: with height 5, 0 with 4 and 1 with 3, while row 2
        // stays.
        for (int i = 0; i < height / 2; ++i) {
            std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(row * i),
                             pixels.begin() + static_cast<ptrdiff_t>(row * (i + 1)),
                             pixels.begin() + static_cast<ptrdiff_t>(row * (height - 1 - i)));
        }
    }
    {
        MutexLock lock(app.frameLock);
        // Swapping keeps the lock short and hands the old buffer back to the decoder for reuse.
        app.framePixels.swap(pixels);
        app.frameWidth = width;
        app.frameHeight = height;
    }
    app.post(GuestMessage::kFrameReady);
}

}  // namespace qn::guest
