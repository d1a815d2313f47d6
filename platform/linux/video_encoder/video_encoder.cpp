#include "platform/video_encoder.h"

#include <algorithm>
#include <cstdint>
#include <thread>
// x264.h needs the fixed-width integer types first.
#include <x264.h>

#include "platform/thread_priority.h"

namespace qn::platform {

struct VideoEncoder::State {
    x264_t* encoder = nullptr;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> parameterSets;

    ~State() {
        if (encoder != nullptr) x264_encoder_close(encoder);
    }
};

namespace {

// Rate control that holds the rate from the first picture: an average with a ceiling (VBV) of the
// same rate and half a second of buffer. Without VBV at the start, a later rate change is ignored.
void setRate(x264_param_t& param, int bitsPerSecond) {
    const int kilobits = std::max(1, bitsPerSecond / 1000);
    param.rc.i_rc_method = X264_RC_ABR;
    param.rc.i_bitrate = kilobits;
    param.rc.i_vbv_max_bitrate = kilobits;
    param.rc.i_vbv_buffer_size = std::max(1, kilobits / 2);
}

}  // namespace

VideoEncoder::VideoEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

VideoEncoder::~VideoEncoder() = default;

std::unique_ptr<VideoEncoder> VideoEncoder::create(int width, int height, int bitsPerSecond,
                                                   const std::string& helperNames, std::string& why) {
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) {
        why = "the picture size must be even";
        return nullptr;
    }
    x264_param_t param;
    // Fastest settings, and nothing that holds a picture back: no lookahead, no B-frames, and
    // threads that split one picture into slices rather than working on several pictures.
    if (x264_param_default_preset(&param, "ultrafast", "zerolatency") != 0) {
        why = "the encoder has no low-latency settings";
        return nullptr;
    }
    param.i_log_level = X264_LOG_NONE;
    param.i_csp = X264_CSP_NV12;
    param.i_width = width;
    param.i_height = height;
    param.i_fps_num = 60;
    param.i_fps_den = 1;
    param.i_timebase_num = 1;
    param.i_timebase_den = 10000000;
    param.b_vfr_input = 0;
    param.b_sliced_threads = 1;
    // At most four slices: a picture is out when its slowest slice is, and x264's own choice (one
    // and a half per core) leaves threads waiting for a core on a busy computer. stream_latency_bench
    // at 1080p, load 10 on 8 cores: p95 22-24 ms with x264's choice, 14-16 ms with four; p50 1-2 ms
    // lower too.
    param.i_threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // Keyframes only when the caller asks for one.
    param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
    param.i_scenecut_threshold = 0;
    param.b_intra_refresh = 0;
    // Parameter sets are handed out once; the caller puts them in front of each keyframe.
    param.b_repeat_headers = 0;
    param.b_annexb = 1;
    param.b_aud = 0;
    setRate(param, bitsPerSecond);
    if (x264_param_apply_profile(&param, "baseline") != 0) {
        why = "the encoder has no Baseline profile";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    // Its slice and lookahead threads work for the caller's picture: raised as the caller is, also
    // where the raise is not inherited, and named for what they do.
    HelperThreads helpers(helperNames);
    state->encoder = x264_encoder_open(&param);
    helpers.raiseLikeThisThread();
    if (state->encoder == nullptr) {
        why = "the encoder refused the settings";
        return nullptr;
    }
    state->width = width;
    state->height = height;
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(state->encoder, &nals, &count) < 0) {
        why = "the encoder gave no parameter sets";
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        // Only the sequence and picture parameter sets; the encoder's own notes stay out.
        if (nals[i].i_type != NAL_SPS && nals[i].i_type != NAL_PPS) continue;
        state->parameterSets.insert(state->parameterSets.end(), nals[i].p_payload,
                                    nals[i].p_payload + nals[i].i_payload);
    }
    return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(state)));
}

const std::vector<uint8_t>& VideoEncoder::parameterSets() const {
    return state_->parameterSets;
}

int VideoEncoder::bitrate() const {
    x264_param_t param;
    x264_encoder_parameters(state_->encoder, &param);
    return param.rc.i_bitrate * 1000;
}

bool VideoEncoder::setBitrate(int bitsPerSecond) {
    x264_param_t param;
    x264_encoder_parameters(state_->encoder, &param);
    setRate(param, bitsPerSecond);
    return x264_encoder_reconfig(state_->encoder, &param) == 0;
}

bool VideoEncoder::encode(const uint8_t* nv12, int64_t pts, bool keyframe, std::vector<uint8_t>& out) {
    State& s = *state_;
    out.clear();
    x264_picture_t in;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_NV12;
    in.img.i_plane = 2;
    in.img.plane[0] = const_cast<uint8_t*>(nv12);
    in.img.i_stride[0] = s.width;
    in.img.plane[1] = const_cast<uint8_t*>(nv12) + static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    in.img.i_stride[1] = s.width;
    in.i_pts = pts;
    in.i_type = keyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_picture_t encoded;
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int size = x264_encoder_encode(s.encoder, &nals, &count, &in, &encoded);
    if (size < 0) return false;
    // The NAL units of one picture lie one after another in one buffer.
    if (size > 0) out.assign(nals[0].p_payload, nals[0].p_payload + size);
    return true;
}

}  // namespace qn::platform
