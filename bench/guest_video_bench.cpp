// The guest's picture path at 1080p60: 600 frames of moving picture, H.264 from libx264
// (zerolatency, 8 Mbit/s, encoded before the run so that encoding takes no processor time from it),
// sent by a stand-in host as QNVU fragments at 60 frames a second over loopback UDP to the real
// receiver, pipeline, decoder and picture hand-over. The figure is the time from a frame's first
// fragment sent to its picture stored, p50 and p95, once without loss and once with 2 % of the
// datagrams lost (seeded; the host repairs what the guest asks for; keyframe requests are counted,
// a stream encoded ahead cannot answer them).
// The floor, measured in the same run, is libavcodec decoding the same access units alone plus
// sws_scale to BGRA, with the decoder set up as the guest sets it up (low delay, one thread: see
// platform/linux/video_decoder); the same with libavcodec's slice threads is printed beside it.
// Goals: lossless p50 at most 1.3x the floor's p50; p95 at 2 % loss at most 3x the lossless p95.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "bench/timing.h"
#include "platform/sockets.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/present_frame.h"
#include "streaming/guest/video_pipeline.h"
#include "streaming/net/video_messages.h"
#include "platform/linux/video_encoder/test_support/test_units.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 600;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

size_t unitKey(const uint8_t* data, size_t size) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size));
}

// The stand-in host: encodes a moving picture at 60 frames a second, fragments each frame, loses a
// share of its datagrams, repairs on request and answers keyframe requests.
struct Host {
    const std::vector<std::vector<uint8_t>>* units = nullptr;
    double loss = 0;
    std::mt19937 random{42};
    qn::platform::Socket socket = qn::platform::bindUdp("127.0.0.1", 0);
    qn::platform::SocketAddress viewer;
    std::atomic<bool> subscribed{false}, done{false};
    std::atomic<int> keyframeRequests{0};
    std::mutex lock;
    std::unordered_map<size_t, Clock::time_point> sentAt;   // by access unit
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> history;  // the newest 120 frames

    uint16_t port() { return qn::platform::localAddress(socket).port; }

    void send(const std::vector<uint8_t>& datagram) {
        std::uniform_real_distribution<double> chance(0, 1);
        if (chance(random) < loss) return;
        qn::platform::sendTo(socket, datagram.data(), datagram.size(), viewer);
    }

    void listen() {
        std::vector<uint8_t> buffer(2048);
        while (!done) {
            if (!qn::platform::waitReadable(socket, 20)) continue;
            qn::platform::SocketAddress from;
            const long n = qn::platform::receiveFrom(socket, buffer.data(), buffer.size(), &from);
            if (n < 4) continue;
            const uint32_t tag = qn::net::datagramTag(buffer.data(), static_cast<size_t>(n));
            std::lock_guard<std::mutex> guard(lock);
            if (tag == qn::net::kVideoSubscribeTag) {
                viewer = from;
                subscribed = true;
                const auto a = qn::net::tagOnlyMessage(qn::net::kVideoSubscribedTag);
                qn::platform::sendTo(socket, a.data(), a.size(), viewer);
            } else if (tag == qn::net::kKeyframeRequestTag) {
                ++keyframeRequests;
            } else if (tag == qn::net::kVideoRepairTag) {
                const auto request = qn::net::readRepairRequest(buffer.data(), static_cast<size_t>(n));
                const auto frame = request ? history.find(request->frameId) : history.end();
                if (frame == history.end()) continue;
                if (request->wholeFrame) {
                    for (const auto& f : frame->second) send(qn::net::asRepairFragment(f));
                } else {
                    for (uint16_t i : request->indices) {
                        if (i < frame->second.size()) send(qn::net::asRepairFragment(frame->second[i]));
                    }
                }
            }
        }
    }

    void stream() {
        while (!subscribed && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto next = Clock::now();
        for (uint32_t id = 0; id < units->size() && !done; ++id) {
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(16667);
            const bool key = id == 0;
            const std::vector<uint8_t>& unit = (*units)[id];
            const auto message = qn::net::makeVideoMessage(key, kWidth, kHeight, unit.data(), unit.size());
            auto fragments = qn::net::fragmentVideoMessage(id, message.data(), message.size(), key);
            std::lock_guard<std::mutex> guard(lock);
            sentAt[unitKey(unit.data(), unit.size())] = Clock::now();
            for (const auto& f : fragments) send(f);
            history[id] = std::move(fragments);
            if (history.size() > 120) history.erase(history.begin());
        }
    }
};

struct Run {
    std::vector<double> latencies;  // ms
    int keyframeRequests = 0;
};

Run runPath(const std::vector<std::vector<uint8_t>>& units, double loss) {
    Host host;
    host.units = &units;
    host.loss = loss;
    qn::guest::GuestApp app;
    std::atomic<int> stored{0};
    app.postMessage = [&](qn::guest::GuestMessage m) { stored += m == qn::guest::GuestMessage::kFrameReady; };
    Run run;
    std::mutex lock;
    qn::guest::VideoPipeline pipeline;
    pipeline.host = "127.0.0.1";
    pipeline.udpPort = host.port();
    pipeline.onFrame = [&](qn::guest::H264Decoder& decoder, std::vector<uint8_t>& message) {
        const int before = stored;
        qn::guest::presentFrame(app, decoder, message);
        if (stored == before) return;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> guard(host.lock);
        const auto sent = host.sentAt.find(unitKey(message.data() + 13, message.size() - 13));
        if (sent != host.sentAt.end()) {
            run.latencies.push_back(std::chrono::duration<double, std::milli>(now - sent->second).count());
        }
    };
    std::thread listener([&] { host.listen(); });
    pipeline.start();
    pipeline.startUdp("127.0.0.1");
    host.stream();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last frames' repairs
    pipeline.stop();
    host.done = true;
    listener.join();
    app.postMessage = nullptr;
    run.keyframeRequests = host.keyframeRequests;
    return run;
}

// libavcodec alone on the same units: decode (low delay; one thread, or as many slice threads as
// it likes with threads 0) and sws_scale to BGRA.
std::vector<double> floorTimes(const std::vector<std::vector<uint8_t>>& units, int threads) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = threads;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<double> times;
    for (const auto& unit : units) {
        times.push_back(qn::bench::millisecondsOf([&] {
            av_new_packet(packet, static_cast<int>(unit.size()));
            std::copy(unit.begin(), unit.end(), packet->data);
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(context, frame) == 0) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                              AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
                uint8_t* planes[4] = {bgra.data(), nullptr, nullptr, nullptr};
                int pitches[4] = {frame->width * 4, 0, 0, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
                av_frame_unref(frame);
            }
        }));
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return times;
}

}  // namespace

int main() {
    std::vector<std::vector<uint8_t>> units;
    {
        qn::test::TestUnits encoder(kWidth, kHeight, 8000000);
        for (int n = 0; n < kFrames; ++n) {
            units.push_back(encoder.encode(qn::test::movingPicture(kWidth, kHeight, n), n == 0));
        }
    }

    size_t bytes = 0;
    for (const auto& unit : units) bytes += unit.size();
    const double averageBytes = static_cast<double>(bytes) / static_cast<double>(units.size());
    std::printf("%d access units, %.1f KB on average (%.1f fragments)\n", kFrames, averageBytes / 1024,
                (averageBytes + 13) / 1200);

    const std::vector<double> floor = floorTimes(units, 1);
    const std::vector<double> sliced = floorTimes(units, 0);
    const Run lossless = runPath(units, 0);
    const Run lossy = runPath(units, 0.02);

    const double floorP50 = percentile(floor, 0.5), floorP95 = percentile(floor, 0.95);
    const double p50 = percentile(lossless.latencies, 0.5), p95 = percentile(lossless.latencies, 0.95);
    const double lossyP50 = percentile(lossy.latencies, 0.5), lossyP95 = percentile(lossy.latencies, 0.95);
    std::printf("floor, libavcodec decode + sws_scale to BGRA alone: p50 %6.2f ms  p95 %6.2f ms  (%zu units)\n",
                floorP50, floorP95, floor.size());
    std::printf("  the same with slice threads (not the guest's):     p50 %6.2f ms  p95 %6.2f ms\n",
                percentile(sliced, 0.5), percentile(sliced, 0.95));
    std::printf("lossless, first fragment sent to picture stored:     p50 %6.2f ms  p95 %6.2f ms"
                "  (%zu of %d pictures)\n",
                p50, p95, lossless.latencies.size(), kFrames);
    std::printf("2%% loss, first fragment sent to picture stored:      p50 %6.2f ms  p95 %6.2f ms"
                "  (%zu of %d pictures, %d keyframe requests)\n",
                lossyP50, lossyP95, lossy.latencies.size(), kFrames, lossy.keyframeRequests);
    const double r1 = p50 / floorP50, r2 = lossyP95 / p95;
    std::printf("goal: lossless p50 <= 1.3x the floor's p50: %.2fx, %s\n", r1, r1 <= 1.3 ? "met" : "MISSED");
    std::printf("goal: p95 at 2%% loss <= 3x the lossless p95: %.2fx, %s\n", r2, r2 <= 3.0 ? "met" : "MISSED");
    return 0;
}
