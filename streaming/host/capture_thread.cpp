// The capture thread: while somebody watches, each change of the main monitor becomes one H.264
// picture for the relay and the local viewers. It also measures the rate of the picture sent.
#include "streaming/host/capture_thread.h"

#include <chrono>
#include <memory>
#include <set>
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

// The longest wait for a change, so rate measurement and stop are seen in time.
constexpr int kChangeWaitMs = 33;

// Which renditions somebody takes: the full picture goes to the relay's guests and to every local
// guest whose link carries it, the lower one only to those whose links cannot (link_rate.h).
struct Watchers {
    bool full = false;
    bool low = false;
};

Watchers whoWatches(Host& host) {
    Watchers watchers;
    if (std::shared_ptr<Relay> relay = host.currentRelay(); relay && relayGuestsNeedVideo(*relay)) watchers.full = true;
    MutexLock lock(host.clientsMutex);
    std::set<std::string> paused;  // addresses whose TCP viewers wait: their guests take UDP
    for (const auto& [key, subscriber] : host.videoSubscribers) {
        watchers.full = watchers.full || subscriber.link.takes(Rendition::Full);
        watchers.low = watchers.low || subscriber.link.takes(Rendition::Low);
        if (subscriber.pausesTcp()) paused.insert(subscriber.ip);
    }
    for (const VideoViewer& viewer : host.videoViewers) {
        if (paused.count(viewer.address) != 0) continue;
        watchers.full = watchers.full || viewer.link.takes(Rendition::Full);
        watchers.low = watchers.low || viewer.link.takes(Rendition::Low);
    }
    watchers.low = watchers.low && host.lowBitrate.load() > 0;
    return watchers;
}

// Encodes one picture of a rendition into a QNV1 message; empty when the encoder gave nothing.
bool encodeRendition(H264Encoder& encoder, const std::vector<uint8_t>& nv12, PictureSize size, bool keyframe,
                     std::vector<uint8_t>& encoded, std::vector<uint8_t>& message) {
    message.clear();
    if (!encodeFrame(encoder, nv12, keyframe, encoded)) return false;
    message = net::makeVideoMessage(keyframe, static_cast<uint16_t>(size.width), static_cast<uint16_t>(size.height),
                                    encoded.data(), encoded.size());
    return true;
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
    H264Encoder lowEncoder;  // set up only while a guest gets the lower rendition
    std::vector<uint8_t> nv12, lowNv12;
    std::vector<uint8_t> encoded;
    std::vector<uint8_t> message, lowMessage;
    uint32_t frameCounter = 0;
    bool announced = false;
    RateMeter meter{steadyMilliseconds()};
    GrabPacer pacer;
    while (host.running.load()) {
        meter.tick(host, steadyMilliseconds());
        const Watchers watchers = whoWatches(host);
        if (!watchers.low && lowEncoder.encoder) {
            lowEncoder.encoder.reset();
            lowEncoder.width = lowEncoder.height = 0;
        }
        if (!watchers.full && !watchers.low) {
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
        if (change == platform::ScreenChange::Unchanged && !host.keyframeWanted.load() &&
            !(watchers.low && host.lowKeyframeWanted.load())) {
            continue;
        }
        int64_t grabUs = steadyMicroseconds();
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
        const bool regular = frameCounter % 60 == 0;
        EncodedPicture full{&message, host.keyframeWanted.exchange(false) || regular};
        message.clear();
        if (watchers.full) {
            const EncoderSetup setup = prepareEncoder(encoder, size.width, size.height, streamBitrate());
            if (setup == EncoderSetup::Failed) {
                host.postStatus("Could not start the H.264 encoder for " + sizeText(size) + ".");
                return;
            }
            // After a size change the new encoder's parameter sets must reach the viewers.
            if (setup == EncoderSetup::Created) full.keyframe = true;
            if (encodeRendition(encoder, nv12, size, full.keyframe, encoded, message)) {
                host.sentBytes.fetch_add(static_cast<int64_t>(message.size()));
            }
        } else {
            // Nobody takes the full picture now: whoever takes it next starts at a keyframe.
            host.keyframeWanted.store(true);
        }
        EncodedPicture low{&lowMessage, false};
        lowMessage.clear();
        if (watchers.low) {
            const PictureSize lowSize = lowerRenditionSize(size);
            halveNv12(nv12, size, lowSize, lowNv12);
            low.keyframe = host.lowKeyframeWanted.exchange(false) || regular;
            const EncoderSetup setup = prepareEncoder(lowEncoder, lowSize.width, lowSize.height, host.lowBitrate.load());
            if (setup == EncoderSetup::Created) low.keyframe = true;
            if (setup != EncoderSetup::Failed &&
                encodeRendition(lowEncoder, lowNv12, lowSize, low.keyframe, encoded, lowMessage)) {
                host.lowSentBytes.fetch_add(static_cast<int64_t>(lowMessage.size()));
            }
        } else {
            host.lowKeyframeWanted.store(true);
        }
        if (full.present()) {
            if (std::shared_ptr<Relay> relay = host.currentRelay()) {
                relayBroadcast(*relay, 2, message.data(), message.size(), full.keyframe);
            }
        }
        if (full.present() || low.present()) distributePictures(host, full, low, steadyMilliseconds());
        if (full.present() && !announced) {
            announced = true;
            host.postStatus("Sending the screen at " + sizeText(size) + ".");
        }
        ++frameCounter;
    }
}

}  // namespace qn::host
