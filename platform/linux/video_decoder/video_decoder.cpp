#include "platform/video_decoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <set>
#include <vector>

#include "platform/linux/video_decoder/picture_conversion.h"
#include "platform/mutex.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace qn::platform {

struct VideoDecoder::State {
    AVCodecContext* context = nullptr;
    // Set by the log hook when the decoder reported an error while decoding the current unit.
    std::atomic<bool> damaged{false};
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Only for pixel formats the guest's own conversion does not cover.
    SwsContext* scaler = nullptr;

    ~State();
};

namespace {

// Some damage (a missing parameter set, a slice that does not fit the picture) the decoder tells
// only through its log; so the log is hooked: errors of our own decoders mark the unit damaged and
// are not printed (the guest keeps its own log), every other message goes on as before.
struct LiveDecoders {
    Mutex lock;
    std::set<VideoDecoder::State*> states QN_GUARDED_BY(lock);
    bool hooked QN_GUARDED_BY(lock) = false;
    // The hook is the process's: it must not outlive the set it looks in.
    ~LiveDecoders() {
        if (hooked) av_log_set_callback(av_log_default_callback);
    }
};

LiveDecoders& liveDecoders() {
    static LiveDecoders live;
    return live;
}

// Made before main, so it is destroyed after every decoder and every thread that may log.
[[maybe_unused]] const LiveDecoders& liveDecodersMadeEarly = liveDecoders();

void logHook(void* object, int level, const char* format, va_list args) {
    if (object && *static_cast<const AVClass**>(object) == avcodec_get_class()) {
        auto* context = static_cast<AVCodecContext*>(object);
        LiveDecoders& live = liveDecoders();
        MutexLock lock(live.lock);
        auto* state = static_cast<VideoDecoder::State*>(context->opaque);
        if (state && live.states.count(state)) {
            if (level <= AV_LOG_ERROR) state->damaged = true;
            return;
        }
    }
    av_log_default_callback(object, level, format, args);
}

// Registers a new decoder, hooking the log with the first.
void addLiveDecoder(VideoDecoder::State* state) {
    LiveDecoders& live = liveDecoders();
    MutexLock lock(live.lock);
    if (!live.hooked) {
        av_log_set_callback(logHook);
        live.hooked = true;
    }
    live.states.insert(state);
}

}  // namespace

VideoDecoder::State::~State() {
    {
        LiveDecoders& live = liveDecoders();
        MutexLock lock(live.lock);
        live.states.erase(this);
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

namespace {

// The picture in `frame` to 32-bit pixels at the frame's own size and line sizes.
bool convertFrame(VideoDecoder::State& s, std::vector<uint8_t>& pixels, int& width, int& height) {
    const AVFrame* f = s.frame;
    if (f->width <= 0 || f->height <= 0) return false;
    pixels.resize(static_cast<size_t>(f->width) * f->height * 4);
    const bool nv12 = f->format == AV_PIX_FMT_NV12;
    if (nv12 || f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
        // One thread: the vector conversion keeps up with memory (a 1080p picture in about 0.6 ms),
        // and helper threads would only add their wake-ups on a busy computer.
        if (nv12) {
            convertNv12ToBgra(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->width, f->height,
                              pixels.data());
        } else {
            convertI420ToBgra(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                              f->width, f->height, pixels.data());
        }
    } else {
        s.scaler = sws_getCachedContext(s.scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                        f->width, f->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (!s.scaler) return false;
        uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
        int pitches[4] = {f->width * 4, 0, 0, 0};
        if (sws_scale(s.scaler, f->data, f->linesize, 0, f->height, planes, pitches) != f->height) return false;
        // BGRA from a format without alpha may leave the alpha bytes at 0.
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    }
    width = f->width;
    height = f->height;
    return true;
}

}  // namespace

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::create(std::string& why) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        why = "libavcodec has no H.264 decoder";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->context = avcodec_alloc_context3(codec);
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->context || !state->packet || !state->frame) {
        why = "out of memory";
        return nullptr;
    }
    // A picture must come out of the call that completes it: frame threads would hold pictures
    // back. Slice threads would not, but with them libavcodec neither reports a damaged slice nor
    // conceals missing ones, so a cut unit would come out as a patched-up picture; one thread
    // decodes the host's 1080p pictures as fast here (about 1.3 ms) and tells damage apart.
    state->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    state->context->thread_type = FF_THREAD_SLICE;
    state->context->thread_count = 1;
    state->context->err_recognition |= AV_EF_EXPLODE;
    state->context->opaque = state.get();
    addLiveDecoder(state.get());
    const int rc = avcodec_open2(state->context, codec, nullptr);
    if (rc < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        why = std::string("could not open the H.264 decoder: ") + text;
        return nullptr;
    }
    return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(state)));
}

bool VideoDecoder::decode(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, int& width,
                          int& height) {
    State& s = *state_;
    if (size == 0 || size > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return false;
    // The decoder may read a little past the end of its input, so it gets a padded copy.
    if (av_new_packet(s.packet, static_cast<int>(size)) < 0) return false;
    std::copy(data, data + size, s.packet->data);
    s.damaged = false;
    const int sent = avcodec_send_packet(s.context, s.packet);
    av_packet_unref(s.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
    bool got = false;
    // Everything the unit completed comes out now; the last picture wins.
    while (avcodec_receive_frame(s.context, s.frame) == 0) {
        const bool damaged =
            s.damaged || s.frame->decode_error_flags != 0 || (s.frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
        if (!damaged && convertFrame(s, pixels, width, height)) got = true;
        av_frame_unref(s.frame);
    }
    return got;
}

}  // namespace qn::platform
