// The capture thread: while somebody watches, each change of the main monitor becomes one H.264
// picture for the relay and the local viewers. It also measures the rate of the picture sent.
#include "streaming/host/capture_thread.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ids.h"
#include "foundation/log.h"
#include "platform/screen_capture.h"
#include "platform/thread_priority.h"
#include "streaming/host/capture_rules.h"
#include "streaming/host/h264_encoding.h"
#include "streaming/host/host_record.h"
#include "streaming/host/picture.h"
#include "streaming/host/relay/relay_fanout.h"
#include "streaming/host/service_threads.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/video_distribution.h"
#include "streaming/net/video_messages.h"

namespace qn::host {

namespace {

int64_t microsecondsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The longest wait for a change, so rate measurement and stop are seen in time.
constexpr int kChangeWaitMs = 33;

bool anyoneWatches(Host& host) {
    if (std::shared_ptr<Relay> relay = host.currentRelay(); relay && relayGuestsNeedVideo(*relay)) return true;
    MutexLock lock(host.clientsMutex);
    return !host.videoViewers.empty() || !host.videoSubscribers.empty();
}

std::string sizeText(PictureSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace

void captureThread(Host& host) {
    // A game beside the host keeps every core busy: capture, encoding and sending run above it,
    // and the encoder's own threads, started from here, inherit that.
    raiseStreamThread(platform::ThreadWork::Picture);
    std::string why;
    std::unique_ptr<platform::ScreenCapture> capture = platform::ScreenCapture::open(why);
    if (!capture) {
        host.postStatus("Could not start graphics capture on this PC: it needs an X11 display (" + why + ").");
        return;
    }
    H264Encoder encoder;
    std::vector<uint8_t> nv12;
    std::vector<uint8_t> encoded;
    uint32_t frameCounter = 0;
    bool announced = false;
    RateMeter meter{steadyMilliseconds()};
    GrabPacer pacer;
    while (host.running.load()) {
        meter.tick(host, steadyMilliseconds());
        if (!anyoneWatches(host)) {
            // Nothing is grabbed; the first picture for the next viewer is a keyframe.
            host.keyframeWanted.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(kChangeWaitMs));
            continue;
        }
        const platform::ScreenChange change = capture->waitForChange(kChangeWaitMs);
        if (change == platform::ScreenChange::Lost) {
            // The display went away (or restarted): one new capture of it, else the thread ends.
            capture = platform::ScreenCapture::open(why);
            if (!capture) {
                log("Streaming host: the screen capture ended: " + why);
                return;
            }
            continue;
        }
        // A still screen sends nothing, except the keyframe a new viewer waits for.
        if (change == platform::ScreenChange::Unchanged && !host.keyframeWanted.load()) continue;
        int64_t grabUs = microsecondsNow();
        if (pacer.earliest() > grabUs) {
            std::this_thread::sleep_for(std::chrono::microseconds(pacer.earliest() - grabUs));
            grabUs = pacer.earliest();
        }
        platform::ScreenImage image;
        if (!capture->grab(image)) continue;
        pacer.grabbed(grabUs);

        const PictureSize size =
            outputSize(image.width, image.height, maxPictureHeight.load(), host.requestedWidth.load(),
                       host.requestedHeight.load());
        convertToNv12(image.pixels, image.stride, image.width, image.height, size, nv12);
        bool keyframe = host.keyframeWanted.exchange(false) || frameCounter % 60 == 0;
        const EncoderSetup setup = prepareEncoder(encoder, size.width, size.height, streamBitrate());
        if (setup == EncoderSetup::Failed) {
            host.postStatus("Could not start the H.264 encoder for " + sizeText(size) + ".");
            return;
        }
        // After a size change the new encoder's parameter sets must reach the viewers.
        if (setup == EncoderSetup::Created) keyframe = true;
        if (encodeFrame(encoder, nv12, keyframe, encoded)) {
            const std::vector<uint8_t> message =
                net::makeVideoMessage(keyframe, static_cast<uint16_t>(size.width), static_cast<uint16_t>(size.height),
                                      encoded.data(), encoded.size());
            host.sentBytes.fetch_add(static_cast<int64_t>(message.size()));
            if (std::shared_ptr<Relay> relay = host.currentRelay()) {
                relayBroadcast(*relay, 2, message.data(), message.size(), keyframe);
            }
            distributeVideo(host, message, keyframe, steadyMilliseconds());
            if (!announced) {
                announced = true;
                host.postStatus("Sending the screen at " + sizeText(size) + ".");
            }
        }
        ++frameCounter;
    }
}

}  // namespace qn::host
