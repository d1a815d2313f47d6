// The capture thread: while somebody watches, each change of the main monitor becomes one H.264
// picture for the relay and the local viewers. It also measures the rate of the picture sent.
#include "streaming/host/media/capture_thread.h"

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
#include "streaming/host/host_record.h"
#include "streaming/host/media/capture_rules.h"
#include "streaming/host/media/h264_encoding.h"
#include "streaming/host/media/picture.h"
#include "streaming/host/media/video_distribution.h"
#include "streaming/host/stream_threads.h"
#include "streaming/host/stream_limits.h"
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
    watchers.full = host.media.relayFeed.takesPicture();
    MutexLock lock(host.media.clientsMutex);
    std::set<std::string> paused;  // addresses whose TCP viewers wait: their guests take UDP
    for (const auto& [key, subscriber] : host.media.videoSubscribers) {
        watchers.full = watchers.full || subscriber.link.takes(Rendition::Full);
        watchers.low = watchers.low || subscriber.link.takes(Rendition::Low);
        if (subscriber.pausesTcp()) paused.insert(subscriber.ip);
    }
    for (const VideoViewer& viewer : host.media.videoViewers) {
        if (paused.count(viewer.address) != 0) continue;
        watchers.full = watchers.full || viewer.link.takes(Rendition::Full);
        watchers.low = watchers.low || viewer.link.takes(Rendition::Low);
    }
    watchers.low = watchers.low && host.media.lowBitrate.load() > 0;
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

// What the thread keeps from one picture to the next.
struct Encoders {
    H264Encoder full;
    H264Encoder low{.helperNames = kLowerPictureEncoderThreads};  // set up only while a guest gets the lower rendition
    std::vector<uint8_t> nv12, lowNv12, encoded, message, lowMessage;
};

enum class Grabbed { Picture, Nothing, CaptureEnded };

// Waits for a change of the screen worth sending and grabs it, no sooner than the pacer allows.
Grabbed grabChange(Host& host, std::unique_ptr<platform::ScreenCapture>& capture, const Watchers& watchers,
                   GrabPacer& pacer, platform::ScreenImage& image) {
    const platform::ScreenChange change = capture->waitForChange(kChangeWaitMs);
    if (change == platform::ScreenChange::Lost) {
        // The display went away (or restarted): one new capture of it, else the thread ends.
        std::string why;
        capture = platform::ScreenCapture::open(why);
        if (!capture) {
            log("Streaming host: the screen capture ended: " + why);
            return Grabbed::CaptureEnded;
        }
        return Grabbed::Nothing;
    }
    // A still screen sends nothing, except the keyframe a new viewer waits for.
    host.media.takeDeferredKeyframe(steadyMilliseconds());
    if (change == platform::ScreenChange::Unchanged && !host.media.keyframeWanted.load() &&
        !(watchers.low && host.media.lowKeyframeWanted.load())) {
        return Grabbed::Nothing;
    }
    int64_t grabUs = steadyMicroseconds();
    if (pacer.earliest() > grabUs) {
        std::this_thread::sleep_for(std::chrono::microseconds(pacer.earliest() - grabUs));
        grabUs = pacer.earliest();
    }
    if (!capture->grab(image)) return Grabbed::Nothing;
    pacer.grabbed(grabUs);
    return Grabbed::Picture;
}

// Encodes the renditions somebody takes from the picture in e.nv12. False when the full picture's
// encoder cannot be made, which is told.
bool encodePictures(Host& host, Encoders& e, const Watchers& watchers, PictureSize size, bool regular,
                    EncodedPicture& full, EncodedPicture& low) {
    full = EncodedPicture{&e.message, host.media.keyframeWanted.exchange(false) || regular};
    e.message.clear();
    if (watchers.full) {
        const EncoderSetup setup = prepareEncoder(e.full, size.width, size.height, streamBitrate());
        if (setup == EncoderSetup::Failed) {
            host.postStatus("Could not start the H.264 encoder for " + sizeText(size) + ".");
            return false;
        }
        // After a size change the new encoder's parameter sets must reach the viewers.
        if (setup == EncoderSetup::Created) full.keyframe = true;
        if (encodeRendition(e.full, e.nv12, size, full.keyframe, e.encoded, e.message)) {
            host.media.sentBytes.fetch_add(static_cast<int64_t>(e.message.size()));
        }
    } else {
        // Nobody takes the full picture now: whoever takes it next starts at a keyframe.
        host.media.keyframeWanted.store(true);
    }
    low = EncodedPicture{&e.lowMessage, false};
    e.lowMessage.clear();
    if (watchers.low) {
        const PictureSize lowSize = lowerRenditionSize(size);
        halveNv12(e.nv12, size, lowSize, e.lowNv12);
        low.keyframe = host.media.lowKeyframeWanted.exchange(false) || regular;
        const EncoderSetup setup = prepareEncoder(e.low, lowSize.width, lowSize.height, host.media.lowBitrate.load());
        if (setup == EncoderSetup::Created) low.keyframe = true;
        if (setup != EncoderSetup::Failed &&
            encodeRendition(e.low, e.lowNv12, lowSize, low.keyframe, e.encoded, e.lowMessage)) {
            host.media.lowSentBytes.fetch_add(static_cast<int64_t>(e.lowMessage.size()));
        }
    } else {
        host.media.lowKeyframeWanted.store(true);
    }
    return true;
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
    Encoders encoders;
    uint32_t frameCounter = 0;
    bool announced = false;
    RateMeter meter{steadyMilliseconds()};
    GrabPacer pacer;
    while (host.running.load()) {
        meter.tick(host, steadyMilliseconds());
        const Watchers watchers = whoWatches(host);
        if (!watchers.low && encoders.low.encoder) {
            encoders.low.encoder.reset();
            encoders.low.width = encoders.low.height = 0;
        }
        if (!watchers.full && !watchers.low) {
            // Nothing is grabbed; the first picture for the next viewer is a keyframe.
            host.media.keyframeWanted.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(kChangeWaitMs));
            continue;
        }
        platform::ScreenImage image;
        const Grabbed grabbed = grabChange(host, capture, watchers, pacer, image);
        if (grabbed == Grabbed::CaptureEnded) return;
        if (grabbed == Grabbed::Nothing) continue;

        const PictureSize size =
            outputSize(image.width, image.height, maxPictureHeight.load(), host.media.requestedWidth.load(),
                       host.media.requestedHeight.load());
        convertToNv12(image.pixels, image.stride, image.width, image.height, size, encoders.nv12);
        EncodedPicture full, low;
        if (!encodePictures(host, encoders, watchers, size, frameCounter % 60 == 0, full, low)) return;
        if (full.present()) {
            host.media.relayFeed.picture(encoders.message.data(), encoders.message.size(), full.keyframe);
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
