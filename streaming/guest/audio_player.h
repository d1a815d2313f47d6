#pragma once
// AudioPlayer: plays the host's sound (QNA1 packets, normally 10 ms of 48 kHz stereo) through the
// system's sound output with a small, steady delay. A ring of stereo frames is the jitter buffer:
// playback waits for a cushion before it starts, fades in and out around gaps, skips ahead with a
// short crossfade when it runs too far behind, cuts old sound on bursts, and widens the cushion
// after underruns (narrowing it again after 30 s without one). The receiving thread pushes packets;
// the output's own thread takes 10 ms at a time through fill.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_stream.h"
#include "streaming/guest/guest_clock.h"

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

    // (Re)opens the output at this rate with an empty jitter buffer.
    void open(int rate);
    // One QNA1 packet; false only when it is not a valid one. The first valid packet opens the
    // output at its rate, a packet at another rate reopens it.
    bool push(const uint8_t* data, size_t size);
    // Stops the output; the jitter buffer stays until the next open.
    void close();
    // The pending log lines: catching up, bursts cut, underruns.
    std::vector<std::string> takeNotices();

    // One output buffer of `frames` stereo frames: the steps the output's thread runs.
    void fill(int16_t* out, int frames);

    // For tests and the notices.
    int bufferedFrames();
    int cushionMs();
    int maxFillFrames();
    bool isOpen();

private:
    void openLocked(int rate);

    GuestClock clock_;
    StreamOpener opener_;

    std::mutex deviceLock_;  // first
    std::unique_ptr<platform::AudioStream> stream_;
    int openRate_ = 0;
    bool noOutputTold_ = false;
    bool openTried_ = false;
    int64_t lastOpenAttempt_ = 0;
    int64_t lastReport_ = 0;

    std::mutex bufferLock_;  // then
    std::vector<int16_t> ring_;
    int rate_ = 0;
    int capacity_ = 0;
    int readIndex_ = 0;
    int count_ = 0;
    int maxFill_ = 0;
    int bufferMs_ = 40;
    int ceilingMs_ = 100;
    int toleranceMs_ = 10;
    int cushionMs_ = 40;
    bool started_ = false;
    bool fadeIn_ = true;
    int64_t lastAdjust_ = 0;
    int dryCount_ = 0;
    int skippedFrames_ = 0;
    int cutFrames_ = 0;
};

// Direct UDP sound: subscribes to the host's sound datagram port (QNAS, every 2 s), pushes every
// packet into the player and returns when stop is set, when nothing came within 1.5 s of the start,
// or when the sound stopped for 3 s after it had started. `active` is set while packets arrive;
// onPath (optional) hears true at the first packet and false when the sound stopped.
void receiveUdpAudio(const std::string& host, uint16_t port, AudioPlayer& player, const std::atomic<bool>& stop,
                     std::atomic<bool>& active, const std::function<void(bool)>& onPath, const GuestClock& clock);

}  // namespace qn::guest
