#pragma once
// AudioPlayer: plays the host's sound (QNA1 packets, normally 10 ms of 48 kHz stereo; 24 kHz mono
// on a slow link) through the system's sound output with a small, steady delay. A ring of stereo
// frames is the jitter buffer: playback waits for a cushion before it starts, fades in and out
// around gaps (running dry, the sound fades out as it would have gone on), skips ahead with a short
// crossfade when it has been too far behind for a while (where the sound after the skip matches the
// sound it replaces, so the skip is not heard), cuts old sound on bursts, and widens the cushion
// after underruns (narrowing it again after 30 s without one). Sound lost on the way is put back as
// the sound before it going on, joined in step with the sound after it, so a lost packet is hardly
// heard and the delay stays. The receiving thread pushes packets and never waits for the output,
// which opens on a thread of its own; the output's own thread takes 10 ms at a time through fill.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_stream.h"
#include "platform/mutex.h"
#include "platform/sockets.h"
#include "streaming/guest/audio_arrivals.h"
#include "streaming/guest/guest_clock.h"
#include "streaming/guest/link_watch.h"
#include "streaming/guest/sound_upsampler.h"

namespace qn::guest {

class AudioPlayer {
public:
    using StreamOpener = std::function<std::unique_ptr<platform::AudioStream>(
        int rate, int framesPerFill, platform::AudioFill fill, std::string& why)>;

    // Tests put in their own clock and, to drive fill themselves, an opener of a silent stream.
    explicit AudioPlayer(GuestClock clock = steadyGuestClock(), StreamOpener opener = platform::openAudioStream);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // From the guest settings, before the first packet.
    int configuredBufferMs = 40;
    int configuredToleranceMs = 10;
    // Told once when no sound output can be opened (with the reason); picture and pad go on.
    std::function<void(const std::string&)> onNoOutput;
    // Told with the time of every valid packet pushed (the host's answers included), on the
    // receiving thread.
    std::function<void(int64_t nowMs)> onPacket;
    // Told, on the receiving thread, when the sound that arrives shows the network can no longer
    // carry it (true) or carries it again (false).
    std::function<void(bool slow)> onSlowLink;

    // (Re)opens the output at this rate with an empty jitter buffer and waits until it is open.
    void open(int rate) QN_EXCLUDES(deviceLock_);
    // One QNA1 packet; false only when it is not a valid one. The first valid packet starts opening
    // the output at its rate. A packet at a lower rate than the output's is carried up to it and
    // plays on with the sound before it: the host lowers the rate for a slow link and raises it
    // again, and a reopen would break the sound at each switch. A packet at a higher rate reopens
    // the output at that rate, better sound being worth one gap; what arrives meanwhile is kept.
    // The host's answer to a subscription (one silent frame) keeps nothing and reopens nothing: it
    // is not sound.
    bool push(const uint8_t* data, size_t size) QN_EXCLUDES(deviceLock_);
    // A subscription went to the host at `nowMs`, on the thread that pushes: the time its answer
    // takes tells a link too slow for the sound from one that loses at random.
    void subscribed(int64_t nowMs) { linkWatch_.subscribed(nowMs); }
    // Stops the output; the jitter buffer stays until the next open.
    void close() QN_EXCLUDES(deviceLock_);
    // The pending log lines: catching up, bursts cut, sound lost on the way, underruns.
    std::vector<std::string> takeNotices() QN_EXCLUDES(bufferLock_);

    // One output buffer of `frames` stereo frames: the steps the output's thread runs.
    void fill(int16_t* out, int frames) QN_EXCLUDES(bufferLock_);

    // For tests and the notices.
    int bufferedFrames() QN_EXCLUDES(bufferLock_);
    int cushionMs() QN_EXCLUDES(bufferLock_);
    int maxFillFrames() QN_EXCLUDES(bufferLock_);
    bool isOpen() QN_EXCLUDES(deviceLock_);

private:
    // Starts opening the output at this rate on a thread of its own, with an empty buffer. Lets go
    // of deviceLock_ meanwhile when an earlier opening has to end first.
    void startOpening(int rate) QN_REQUIRES(deviceLock_);
    void finishOpening(int rate, uint64_t generation) QN_EXCLUDES(deviceLock_);
    void resetBuffer(int rate) QN_EXCLUDES(bufferLock_);
    // The oldest frames leave the buffer unplayed.
    void dropOldest(int frames) QN_REQUIRES(bufferLock_);
    // A sample by its frame's place in the stream since the open (played ones stay in the ring
    // until new sound overwrites them).
    float sampleAt(int64_t frame, int channel) const QN_REQUIRES(bufferLock_);
    // Of the shifts from fromShift to toShift (not empty), the one whose `window` frames from
    // at + shift sound most like the `window` frames from `at`; the largest among near equals.
    int bestShift(int64_t at, int window, int fromShift, int toShift) const QN_REQUIRES(bufferLock_);
    // Of the packet starts where sound may be missing, the one where the sound jumps most; none
    // when it jumps at none of them.
    // The wave's second difference at a frame, both channels: how much it bends there.
    float bendAt(int64_t frame) const QN_REQUIRES(bufferLock_);
    std::optional<int64_t> spliceOf(const std::vector<int64_t>& places) const QN_REQUIRES(bufferLock_);
    // Whether the sound on both sides of a place is still or already in the ring.
    bool heardAround(int64_t place) const QN_REQUIRES(bufferLock_);
    int framesOf(int ms) const QN_REQUIRES(bufferLock_) {
        return static_cast<int>(static_cast<int64_t>(ms) * rate_ / 1000);
    }
    int fadeFrames() const QN_REQUIRES(bufferLock_) { return std::max(1, rate_ / 400); }  // 2.5 ms

    // The steps of fill, in order.
    // Playback waits until the cushion is buffered; the first buffer after that fades in.
    bool readyToPlay() QN_REQUIRES(bufferLock_);
    // Finds sound lost on the way before the packets about to play; it is put back where the
    // packet after it starts.
    void findLostSound(int frames) QN_REQUIRES(bufferLock_);
    // Frames of lost sound put back within the next `frames` frames.
    int putBackIn(int frames) const QN_REQUIRES(bufferLock_);
    // Ran dry: what is left plays and the sound fades out as it would go on; silence follows
    // until the cushion is full again, which widens (up to its ceiling).
    void runDry(int16_t* out, int frames, int64_t now) QN_REQUIRES(bufferLock_);
    // The sound after `end` (the first frame missing) as it would go on: its last period over and
    // over, fading out within 5 ms, then silence. A stop at full loudness would click.
    void fadeOutContinuing(int16_t* out, int frames, int64_t end) const QN_REQUIRES(bufferLock_);
    // 30 s without running dry narrow the cushion by a step, down to the configured buffer.
    void narrowCushion(int64_t now) QN_REQUIRES(bufferLock_);
    struct Skip {
        int frames = 0;     // skipped after this buffer's first frame
        int crossfade = 0;  // frames over which the skip fades in
    };
    // How far to skip ahead: only after the buffer stayed over the cushion and the tolerance for
    // half a second, at most 10 ms a buffer, where the sound after the skip matches what it replaces.
    Skip catchUp(int frames) QN_REQUIRES(bufferLock_);
    // The buffer's frames, skipped, faded and with lost sound put back, into `out`.
    void play(int16_t* out, int frames, Skip skip) QN_REQUIRES(bufferLock_);

    GuestClock clock_;
    StreamOpener opener_;

    Mutex deviceLock_;  // first
    std::unique_ptr<platform::AudioStream> stream_ QN_GUARDED_BY(deviceLock_);
    // The rate of the output open or being opened; 0 when closed.
    int outputRate_ QN_GUARDED_BY(deviceLock_) = 0;
    bool opening_ QN_GUARDED_BY(deviceLock_) = false;
    std::thread openingThread_ QN_GUARDED_BY(deviceLock_);
    // An opening that is no longer current closes what it opened.
    uint64_t generation_ QN_GUARDED_BY(deviceLock_) = 0;
    bool noOutputTold_ QN_GUARDED_BY(deviceLock_) = false;
    int64_t lastOpenAttempt_ QN_GUARDED_BY(deviceLock_) = 0;
    int64_t lastReport_ = 0;  // the receiving thread's
    SoundLinkWatch linkWatch_;  // the receiving thread's

    CheckedLock<platform::AudioLock> bufferLock_;  // then
    std::vector<int16_t> ring_ QN_GUARDED_BY(bufferLock_);
    int rate_ QN_GUARDED_BY(bufferLock_) = 0;
    int capacity_ QN_GUARDED_BY(bufferLock_) = 0;
    int readIndex_ QN_GUARDED_BY(bufferLock_) = 0;
    int count_ QN_GUARDED_BY(bufferLock_) = 0;
    int maxFill_ QN_GUARDED_BY(bufferLock_) = 0;
    int bufferMs_ QN_GUARDED_BY(bufferLock_) = 40;
    int ceilingMs_ QN_GUARDED_BY(bufferLock_) = 100;
    int toleranceMs_ QN_GUARDED_BY(bufferLock_) = 10;
    int cushionMs_ QN_GUARDED_BY(bufferLock_) = 40;
    bool started_ QN_GUARDED_BY(bufferLock_) = false;
    bool fadeIn_ QN_GUARDED_BY(bufferLock_) = true;
    int64_t lastAdjust_ QN_GUARDED_BY(bufferLock_) = 0;
    int dryCount_ QN_GUARDED_BY(bufferLock_) = 0;
    int skippedFrames_ QN_GUARDED_BY(bufferLock_) = 0;
    int cutFrames_ QN_GUARDED_BY(bufferLock_) = 0;
    int lostFrames_ QN_GUARDED_BY(bufferLock_) = 0;  // found lost on the way, not told yet
    int64_t readFrame_ QN_GUARDED_BY(bufferLock_) = 0;  // frames that left the buffer since the last open
    // The buffer's level at each of the last fills: catching up waits until even the lowest of
    // them is over the cushion, so packets arriving in bunches are not mistaken for lag.
    std::deque<int> levels_ QN_GUARDED_BY(bufferLock_);
    AudioArrivals arrivals_ QN_GUARDED_BY(bufferLock_);
    // Sound at a lower rate than the output's, carried up: what one packet leaves to the next, and
    // the packet's frames at the output's rate.
    Upsampling upsampling_ QN_GUARDED_BY(bufferLock_);
    std::vector<int16_t> upsampled_ QN_GUARDED_BY(bufferLock_);
    // Lost sound is put back as the sound before it going on: its last period over and over, for
    // a length within half a period of what was lost, chosen so that the sound after the gap goes
    // on in step with it; the sound after then takes over with a short crossfade.
    struct Filling {
        int64_t at = 0;  // the frame the put-back sound goes before
        int frames = 0;  // put-back frames still to play there
        int period = 1;  // of the sound before `at`, in frames
        int played = 0;  // put-back frames played so far
    };
    std::optional<Filling> filling_ QN_GUARDED_BY(bufferLock_);  // lost sound being put back
    // After a put-back stretch, the sound after it crossfades in over its going on.
    std::optional<Filling> joining_ QN_GUARDED_BY(bufferLock_);
    // The put-back sound's k-th frame: the period before `at` repeated; at full loudness for 20 ms,
    // then fading out within 20 ms (a longer loss is heard as a gap, not a buzz).
    float putBackAt(const Filling& filling, int k, int channel) const QN_REQUIRES(bufferLock_);
    // The put-back length, within half a period of `lost`, after which the sound at `at` goes on
    // most in step with the repeated period.
    int alignedLength(int64_t at, int period, int lost) const QN_REQUIRES(bufferLock_);
    // bestShift's working space, kept from fill to fill: the output's thread takes no new memory for it.
    mutable std::vector<float> shiftSpan_ QN_GUARDED_BY(bufferLock_);
    mutable std::vector<double> likenesses_ QN_GUARDED_BY(bufferLock_);
};

class StreamKey;

// How often direct UDP sound renews its subscription, and how often it asks until the host first
// answers.
inline constexpr int64_t kSoundRenewalMs = 1000;
inline constexpr int64_t kSoundFirstAskMs = 250;
// How long after its last subscription a socket asks again: until sound came, a lost ask would
// cost the start (or the way back from TCP sound) a second or more.
inline constexpr int64_t soundAskEveryMs(bool soundCame) {
    return soundCame ? kSoundRenewalMs : kSoundFirstAskMs;
}

// Direct UDP sound: subscribes to the host's sound datagram port (QNAS, every second; every quarter
// second until the host first answers), pushes every packet into the player and returns when stop
// is set, when nothing came within 1.5 s of the start, or when the sound stopped for 3 s after it
// had started. `active` is set while packets arrive;
// onPath (optional) hears true at the first packet and false when the sound stopped.
// Its subscriptions carry `key` (streaming/guest/stream_key.h) when there is one.
void receiveUdpAudio(const std::string& host, uint16_t port, AudioPlayer& player, const std::atomic<bool>& stop,
                     std::atomic<bool>& active, const std::function<void(bool)>& onPath, const GuestClock& clock,
                     const StreamKey* key = nullptr);
// The same over a socket that subscribed already (at `subscribedMs`).
void receiveUdpAudio(platform::Socket socket, int64_t subscribedMs, const std::string& host, uint16_t port,
                     AudioPlayer& player, const std::atomic<bool>& stop, std::atomic<bool>& active,
                     const std::function<void(bool)>& onPath, const GuestClock& clock,
                     const StreamKey* key = nullptr);
// Subscribes a socket to the host's sound (a QNAS, with the key when there is one); invalid when
// none could be opened.
platform::Socket subscribeToSound(const std::string& host, uint16_t port, const StreamKey* key = nullptr);
// Sends a subscribed socket's subscription once more (a renewal, or an ask the link may have lost).
void askForSound(const platform::Socket& socket, const StreamKey* key = nullptr);

}  // namespace qn::guest
