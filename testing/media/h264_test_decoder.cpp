/*
 * Decodes H.264 through libavcodec into tightly packed planes, from which single pixels can be
 * read as RGB. The codec context lives in State across decode calls, because later pictures may be
 * predicted from earlier ones, so access units must come in stream order.
 */
#include "testing/media/h264_test_decoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace qn::test {

namespace {

int clampByte(int value) {
    return std::clamp(value, 0, 255);
}

// Rows in a frame lie stride bytes apart, which may exceed width; copying row by row drops that
// padding, so lumaAt can index by width alone.
void copyPlane(const uint8_t* from, int stride, int width, int height, std::vector<uint8_t>& to) {
    to.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
        std::copy_n(from + static_cast<ptrdiff_t>(row) * stride, width, to.data() + static_cast<size_t>(row) * width);
    }
}

}  // namespace

DecodedPicture::Rgb DecodedPicture::rgbAt(int column, int row) const {
    const int c = lumaAt(column, row) - 16;
    // One chroma sample serves a 2x2 block of pixels: at width 640, pixel (5, 3) reads index 1 *
    // 320 + 2 = 322.
    const size_t chroma =
        static_cast<size_t>(row / 2) * static_cast<size_t>(width / 2) + static_cast<size_t>(column / 2);
    const int d = u[chroma] - 128;
    const int e = v[chroma] - 128;
    // The factors are scaled by 256, and 128 rounds before the shift. Luma 235 with neutral chroma
    // gives (298 * 219 + 128) >> 8 = 255; luma 255 would give 278, hence the clamp.
    return {clampByte((298 * c + 409 * e + 128) >> 8), clampByte((298 * c - 100 * d - 208 * e + 128) >> 8),
            clampByte((298 * c + 516 * d + 128) >> 8)};
}

struct H264TestDecoder::State {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};

H264TestDecoder::H264TestDecoder() : state_(std::make_unique<State>()) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    state_->context = avcodec_alloc_context3(codec);
    state_->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Frame threading would hold pictures back by some calls.
    state_->context->thread_count = 1;
    avcodec_open2(state_->context, codec, nullptr);
    state_->packet = av_packet_alloc();
    state_->frame = av_frame_alloc();
}

H264TestDecoder::~H264TestDecoder() {
    av_frame_free(&state_->frame);
    av_packet_free(&state_->packet);
    avcodec_free_context(&state_->context);
}

bool H264TestDecoder::decode(const uint8_t* data, size_t size, DecodedPicture& picture) {
    State& s = *state_;
    std::vector<uint8_t> padded(data, data + size);
    // libavcodec may read past the end of its input, so zeroed padding follows the data; the
    // packet's size leaves it out.
    padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    s.packet->data = padded.data();
    s.packet->size = static_cast<int>(size);
    if (avcodec_send_packet(s.context, s.packet) < 0) return false;
    bool got = false;
    // Takes every frame that is ready; if there are several, the last one stays in picture.
    while (avcodec_receive_frame(s.context, s.frame) == 0) {
        if (s.frame->format != AV_PIX_FMT_YUV420P && s.frame->format != AV_PIX_FMT_YUVJ420P) continue;
        picture.width = s.frame->width;
        picture.height = s.frame->height;
        copyPlane(s.frame->data[0], s.frame->linesize[0], picture.width, picture.height, picture.y);
        copyPlane(s.frame->data[1], s.frame->linesize[1], picture.width / 2, picture.height / 2, picture.u);
        copyPlane(s.frame->data[2], s.frame->linesize[2], picture.width / 2, picture.height / 2, picture.v);
        got = true;
    }
    return got;
}

}  // namespace qn::test
