// The guest's picture path at 1080p60: 600 frames of moving picture, H.264 from libx264
// (zerolatency, 8 Mbit/s, a keyframe every 60 as the host sends them, encoded before the run so
// that encoding takes no processor time from it), sent by a stand-in host as QNVU fragments at 60
// frames a second over loopback UDP to the real receiver, pipeline, decoder and picture hand-over.
// The stand-in answers as the host does: it repairs what the guest asks for, and a keyframe request
// makes its next frame a keyframe (the next one among its units). The figure is the time from a
// frame's first fragment sent to its picture stored, p50 and p95, once without loss and once with
// 2 % of the datagrams lost (seeded), with the pictures delivered and the keyframe requests.
// The floor is libavcodec decoding the same access units alone plus sws_scale to BGRA, one unit
// every 1/60 s as the stream brings them, with the decoder set up as the guest sets it up (low
// delay, one thread: see platform/linux/video_decoder). It is measured on the guest's own decode
// thread, right after each picture was stored: the same unit, the same moment, the same core.
// Measured apart from it (before or after, or on another thread) the floor saw another load than
// the figure: on a shared machine the same decoding runs up to a third slower on one core than on
// another, and from one ten seconds to the next. The stand-in host sends from a thread raised as
// the host's capture thread is, and repairs from one raised as the host's UDP thread is. libavcodec with its slice threads, alone, is printed beside it.
// Quiet, and loaded: one busy thread per core beside it all, as a game keeps them (the floor is
// measured on the same thread at the same moment, so it sees the same load).
// Goals, in both: lossless p50 at most 1.3x its floor's p50 with 99 % of the pictures delivered;
// p50 at 2 % loss at most 3x its floor's. Run as root, it also runs as an ordinary user and prints
// both (bench/run_as.h); `--quick` as the first argument: 60 quiet pictures without loss, no goals.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "bench/busy_cores.h"
#include "bench/goals.h"
#include "bench/run_as.h"
#include "bench/timing.h"
#include "platform/thread_priority.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/present_frame.h"
#include "streaming/guest/video_pipeline.h"
#include "platform/linux/video_encoder/test_support/test_units.h"
#include "streaming/guest/test_support/stand_in_video_host.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080;
int frames = 600;  // fewer in the quick round

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// libavcodec alone on the same units: decode (low delay; one thread, or as many slice threads as
// it likes with threads 0) and sws_scale to BGRA.
class Floor {
public:
    explicit Floor(int threads) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        context_ = avcodec_alloc_context3(codec);
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        context_->thread_type = FF_THREAD_SLICE;
        context_->thread_count = threads;
        avcodec_open2(context_, codec, nullptr);
    }
    ~Floor() {
        sws_freeContext(scaler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // One unit, timed. Units come one every 1/60 s, as the stream brings them: a tight loop would
    // keep the decoder's memory in the caches, which 16 ms of everything else between two pictures
    // does not.
    void decode(const uint8_t* unit, size_t size) {
        times.push_back(qn::bench::millisecondsOf([&] { decodeOne(unit, size); }));
    }

    std::vector<double> times;  // ms

private:
    void decodeOne(const uint8_t* unit, size_t size) {
        av_new_packet(packet_, static_cast<int>(size));
        std::copy(unit, unit + size, packet_->data);
        avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        while (avcodec_receive_frame(context_, frame_) == 0) {
            scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height,
                                           static_cast<AVPixelFormat>(frame_->format), frame_->width, frame_->height,
                                           AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
            uint8_t* planes[4] = {bgra_.data(), nullptr, nullptr, nullptr};
            int pitches[4] = {frame_->width * 4, 0, 0, 0};
            sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, pitches);
            av_frame_unref(frame_);
        }
    }

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = av_packet_alloc();
    AVFrame* frame_ = av_frame_alloc();
    SwsContext* scaler_ = nullptr;
    std::vector<uint8_t> bgra_ = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 4);
};

struct Run {
    std::vector<double> latencies;  // ms
    std::vector<double> floor;  // ms, on the decode thread after each picture
    int keyframeRequests = 0;
};

Run runPath(const std::vector<qn::test::StandInVideoHost::Unit>& units, double loss) {
    qn::test::StandInVideoHost host(units, kWidth, kHeight, loss);
    qn::guest::GuestApp app;
    std::atomic<int> stored{0};
    app.postMessage = [&](qn::guest::GuestMessage m) { stored += m == qn::guest::GuestMessage::kFrameReady; };
    Run run;
    qn::guest::VideoPipeline pipeline;
    pipeline.host = "127.0.0.1";
    pipeline.udpPort = host.port();
    Floor floor(1);
    pipeline.onFrame = [&](qn::guest::H264Decoder& decoder, std::vector<uint8_t>& message) {
        const int before = stored;
        qn::guest::presentFrame(app, decoder, message);
        if (stored == before) return;
        const auto now = Clock::now();
        if (const auto sent = host.sentAt(message.data() + 13, message.size() - 13)) {
            run.latencies.push_back(std::chrono::duration<double, std::milli>(now - *sent).count());
        }
        floor.decode(message.data() + 13, message.size() - 13);
    };
    pipeline.start();
    pipeline.startUdp("127.0.0.1");
    host.stream(frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last frames' repairs
    pipeline.stop();
    run.floor = std::move(floor.times);
    app.postMessage = nullptr;
    run.keyframeRequests = host.keyframeRequests();
    return run;
}

// One round of both paths, its figures and its goals.
void measure(const std::vector<qn::test::StandInVideoHost::Unit>& units, qn::bench::Goals& goals, const std::string& tag) {
    std::vector<double> sliced;
    {
        Floor slicedFloor(0);
        auto next = Clock::now();
        for (const auto& unit : units) {
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
            slicedFloor.decode(unit.bytes.data(), unit.bytes.size());
        }
        sliced = std::move(slicedFloor.times);
    }
    const qn::platform::RaiseTally heldBack = qn::platform::raiseTally();
    const Run lossless = runPath(units, 0);
    const Run lossy = runPath(units, 0.02);
    std::printf("%s\n", qn::bench::heldBackText(heldBack).c_str());

    const double floorP50 = percentile(lossless.floor, 0.5), lossyFloorP50 = percentile(lossy.floor, 0.5);
    const double p50 = percentile(lossless.latencies, 0.5), p95 = percentile(lossless.latencies, 0.95);
    const double lossyP50 = percentile(lossy.latencies, 0.5), lossyP95 = percentile(lossy.latencies, 0.95);
    const double delivered = 100.0 * static_cast<double>(lossless.latencies.size()) / frames;
    std::printf("lossless, first fragment sent to picture stored:     p50 %6.2f ms  p95 %6.2f ms"
                "  (%zu of %d pictures, %d keyframe requests)\n",
                p50, p95, lossless.latencies.size(), frames, lossless.keyframeRequests);
    std::printf("  its floor, libavcodec decode + sws_scale to BGRA: p50 %6.2f ms  p95 %6.2f ms  (%zu units)\n",
                floorP50, percentile(lossless.floor, 0.95), lossless.floor.size());
    std::printf("2%% loss, first fragment sent to picture stored:      p50 %6.2f ms  p95 %6.2f ms"
                "  (%zu of %d pictures, %d keyframe requests)\n",
                lossyP50, lossyP95, lossy.latencies.size(), frames, lossy.keyframeRequests);
    std::printf("  its floor:                                        p50 %6.2f ms  p95 %6.2f ms\n", lossyFloorP50,
                percentile(lossy.floor, 0.95));
    std::printf("floor with slice threads (not the guest's), alone:   p50 %6.2f ms  p95 %6.2f ms\n",
                percentile(sliced, 0.5), percentile(sliced, 0.95));
    const double r1 = p50 / floorP50, r2 = lossyP50 / lossyFloorP50;
    std::printf("goal: lossless p50 <= 1.3x its floor's p50: %.2fx, %s\n", r1,
                goals.check(!lossless.latencies.empty() && r1 <= 1.3, "lossless p50" + tag));
    std::printf("goal: lossless, >= 99 %% of pictures delivered: %.1f %%, %s\n", delivered,
                goals.check(delivered >= 99, "pictures delivered" + tag));
    std::printf("goal: p50 at 2%% loss <= 3x its floor's p50: %.2fx, %s\n", r2,
                goals.check(!lossy.latencies.empty() && r2 <= 3.0, "p50 at 2 % loss" + tag));
}

}  // namespace

int main(int argc, char** argv) {
    const qn::bench::Run run = qn::bench::parseRun(argc, argv);
    if (run.quick) frames = 60;
    std::vector<qn::test::StandInVideoHost::Unit> units;
    {
        qn::test::TestUnits encoder(kWidth, kHeight, 8000000);
        for (int n = 0; n < frames; ++n) {
            // A keyframe every 60 pictures, as the host sends them.
            const bool key = n % 60 == 0;
            units.push_back({encoder.encode(qn::test::movingPicture(kWidth, kHeight, n), key), key});
        }
    }
    // The stand-in host's sending and the floor with slice threads run on this thread, raised
    // once the units are made (a raised thread that computes for seconds is stepped down).
    const qn::platform::ThreadRaise raise = qn::platform::raiseThreadForPicture();

    size_t bytes = 0;
    for (const auto& unit : units) bytes += unit.bytes.size();
    const double averageBytes = static_cast<double>(bytes) / static_cast<double>(units.size());
    std::printf("guest video as %s: %d access units, %.1f KB on average (%.1f fragments); picture threads at %s\n",
                qn::bench::runnerText().c_str(), frames, averageBytes / 1024, (averageBytes + 13) / 1200,
                raise.text().c_str());

    if (run.quick) {
        const Run lossless = runPath(units, 0);
        std::printf("quick round: %zu of %d pictures, p50 %.2f ms (floor %.2f ms)\n", lossless.latencies.size(), frames,
                    percentile(lossless.latencies, 0.5), percentile(lossless.floor, 0.5));
        qn::bench::Goals judgesNothing(true);
        return qn::bench::finishRun(run, judgesNothing);
    }
    qn::bench::Goals goals;
    for (const bool loaded : {false, true}) {
        std::unique_ptr<qn::bench::BusyCores> game;
        if (loaded) game = std::make_unique<qn::bench::BusyCores>();
        std::printf("%s:\n", loaded ? ("loaded, beside " + std::to_string(game->threads()) + " busy threads").c_str()
                                      : "quiet");
        measure(units, goals, loaded ? " (loaded)" : " (quiet)");
    }
    return qn::bench::finishRun(run, goals);
}
