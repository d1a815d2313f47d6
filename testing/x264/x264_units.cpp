/*
 * Paints I420 test pictures and turns each into one H.264 access unit with libx264. The
 * constructor fixes the size, rate and stream form; encode then points one reused input picture at
 * the caller's planes and copies the result out. State keeps the encoder and the running timestamp
 * between calls, so pictures are encoded in the order they are passed.
 */
#include "testing/x264/x264_units.h"

#include <cstring>

extern "C" {
#include <x264.h>
}

namespace qn::test {

struct X264Units::State {
    x264_t* encoder = nullptr;
    x264_picture_t input{};
    int width = 0;
    int height = 0;
    int64_t pts = 0;
};

I420Picture quadrantPicture(int width, int height, const Yuv (&colours)[4]) {
    I420Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3 / 2)};
    const int cw = width / 2;
    const int ch = height / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The lower half adds 2 and the right half adds 1: in a 64 x 48 picture, (40, 10)
            // gives 0 + 1, the top right colour.
            const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            p.y()[static_cast<size_t>(y) * width + x] = colours[q].y;
        }
    }
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            const int q = (y >= ch / 2 ? 2 : 0) + (x >= cw / 2 ? 1 : 0);
            p.u()[static_cast<size_t>(y) * cw + x] = colours[q].u;
            p.v()[static_cast<size_t>(y) * cw + x] = colours[q].v;
        }
    }
    return p;
}

I420Picture movingPicture(int width, int height, int number) {
    I420Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3 / 2)};
    const int shift = number * 8;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.y() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // Each number moves the 64 pixel wide bars 8 pixels to the left: at x = 60, number 0
            // gives 60 / 64 = 0, a dark bar, and number 1 gives 68 / 64 = 1, a bright one.
            const int bar = ((x + shift) / 64) % 2;
            row[x] = static_cast<uint8_t>(bar ? 200 - (y * 100) / height : 40 + ((x + y + shift) % 120));
        }
    }
    const int cw = width / 2;
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < cw; ++x) {
            p.u()[static_cast<size_t>(y) * cw + x] = static_cast<uint8_t>(64 + ((x + shift) % 128));
            p.v()[static_cast<size_t>(y) * cw + x] = static_cast<uint8_t>(64 + ((y + number) % 128));
        }
    }
    return p;
}

X264Units::X264Units(int width, int height, int kbps) : state_(std::make_unique<State>()) {
    x264_param_t param;
    x264_param_default_preset(&param, "ultrafast", "zerolatency");
    param.i_log_level = X264_LOG_ERROR;
    param.i_width = width;
    param.i_height = height;
    param.i_csp = X264_CSP_I420;
    param.i_fps_num = 60;
    param.i_fps_den = 1;
    param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
    param.b_repeat_headers = 1;
    param.b_annexb = 1;
    param.rc.i_rc_method = X264_RC_ABR;
    param.rc.i_bitrate = kbps;
    param.rc.i_vbv_max_bitrate = kbps;
    // Room for about two frames at 60 a second: 8000 kbps gives 8000 / 60 * 2 = 266 kilobits, as
    // the integer division comes first.
    param.rc.i_vbv_buffer_size = kbps / 60 * 2;
    // Comes after the settings above because it cuts them back to what Baseline permits.
    x264_param_apply_profile(&param, "baseline");
    state_->encoder = x264_encoder_open(&param);
    state_->width = width;
    state_->height = height;
    x264_picture_init(&state_->input);
    state_->input.img.i_csp = X264_CSP_I420;
    state_->input.img.i_plane = 3;
}

X264Units::~X264Units() {
    if (state_->encoder) x264_encoder_close(state_->encoder);
}

std::vector<uint8_t> X264Units::encode(const I420Picture& picture, bool keyframe) {
    std::vector<uint8_t> unit;
    // The encoder reads planes of the size it was opened with, so a smaller picture would be read
    // past its end.
    if (!state_->encoder || picture.width != state_->width || picture.height != state_->height) return unit;
    auto* bytes = const_cast<uint8_t*>(picture.bytes.data());
    const int w = picture.width;
    const int h = picture.height;
    x264_picture_t& in = state_->input;
    in.img.plane[0] = bytes;
    in.img.plane[1] = bytes + static_cast<size_t>(w) * h;
    in.img.plane[2] = in.img.plane[1] + static_cast<size_t>(w / 2) * (h / 2);
    in.img.i_stride[0] = w;
    in.img.i_stride[1] = w / 2;
    in.img.i_stride[2] = w / 2;
    in.i_type = keyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
    in.i_pts = state_->pts++;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(state_->encoder, &nals, &count, &in, &out);
    if (size <= 0 || count <= 0) return unit;
    // Copied because the payloads belong to the encoder and last only until its next call.
    unit.assign(nals[0].p_payload, nals[0].p_payload + size);  // the NAL payloads lie back to back
    return unit;
}

}  // namespace qn::test
