#include "streaming/guest/audio_player.h"

#include <algorithm>

#include "streaming/guest/guest_log.h"
#include "streaming/guest/stream_sockets.h"
#include "streaming/net/audio_messages.h"

namespace qn::guest {
namespace {

int16_t sample(float value) {
    return static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}

}  // namespace

AudioPlayer::AudioPlayer(GuestClock clock, StreamOpener opener)
    : clock_(std::move(clock)), opener_(std::move(opener)) {}

AudioPlayer::~AudioPlayer() { close(); }

void AudioPlayer::open(int rate) {
    std::lock_guard<std::mutex> device(deviceLock_);
    openLocked(rate);
}

void AudioPlayer::openLocked(int rate) {
    stream_.reset();  // waits for a fill in progress; fill takes only the buffer lock
    openRate_ = 0;
    {
        std::lock_guard<std::mutex> lock(bufferLock_);
        cushionMs_ = bufferMs_ = configuredBufferMs;
        toleranceMs_ = configuredToleranceMs;
        ceilingMs_ = bufferMs_ + 60;
        rate_ = rate;
        maxFill_ = static_cast<int>(static_cast<int64_t>(rate) * std::max(200, bufferMs_ + toleranceMs_ + 110) / 1000);
        capacity_ = rate / 10 + maxFill_;
        ring_.assign(static_cast<size_t>(capacity_) * 2, 0);
        readIndex_ = count_ = 0;
        lastAdjust_ = 0;
        started_ = false;
        fadeIn_ = true;
    }
    openTried_ = true;
    lastOpenAttempt_ = clock_.nowMs();
    std::string why;
    stream_ = opener_(rate, rate / 100, [this](int16_t* out, int frames) { fill(out, frames); }, why);
    if (!stream_) {
        if (!noOutputTold_) {
            noOutputTold_ = true;
            const std::string text = "No sound output on this computer: " + why;
            log(text);
            if (onNoOutput) onNoOutput(text);
        }
        return;
    }
    openRate_ = rate;
    log("Audio timing: buffer=" + std::to_string(bufferMs_) + " ms sync tolerance=" + std::to_string(toleranceMs_) +
        " ms rate=" + std::to_string(rate));
}

bool AudioPlayer::push(const uint8_t* data, size_t size) {
    const auto packet = net::readAudioPacket(data, size);
    if (!packet || packet->length == 0) return false;
    const int rate = packet->rate < 8000 ? 48000 : packet->rate;
    const int channels = packet->channels == 0 ? 2 : packet->channels;
    {
        std::lock_guard<std::mutex> device(deviceLock_);
        // Without an output, opening is tried again at most once a second, not for every packet.
        const bool retry = !openTried_ || openRate_ != 0 || rate_ != rate || clock_.nowMs() - lastOpenAttempt_ >= 1000;
        if ((!stream_ || openRate_ != rate) && retry) openLocked(rate);
        if (!stream_) return true;
    }
    // Each frame takes the first two of its channels (one channel plays on both sides).
    const size_t frameBytes = 2 * static_cast<size_t>(channels);
    int frames = static_cast<int>(packet->length / frameBytes);
    {
        std::lock_guard<std::mutex> lock(bufferLock_);
        if (capacity_ == 0 || frames == 0) return true;
        const int overflow = count_ + frames - maxFill_;
        if (overflow > 0) {
            const int cut = std::min(overflow, count_);
            readIndex_ = (readIndex_ + cut) % capacity_;
            count_ -= cut;
            cutFrames_ += cut;
        }
        frames = std::min(frames, capacity_ - count_);
        const uint8_t* in = packet->samples;
        for (int i = 0; i < frames; ++i, in += frameBytes) {
            const auto left = static_cast<int16_t>(in[0] | in[1] << 8);
            const auto right = channels == 1 ? left : static_cast<int16_t>(in[2] | in[3] << 8);
            const size_t at = static_cast<size_t>((readIndex_ + count_ + i) % capacity_) * 2;
            ring_[at] = left;
            ring_[at + 1] = right;
        }
        count_ += frames;
    }
    // The notices are logged here, on the receiving thread: the output's thread never waits on a file.
    const int64_t now = clock_.nowMs();
    if (now - lastReport_ > 1000) {
        lastReport_ = now;
        for (const std::string& line : takeNotices()) log(line);
    }
    return true;
}

void AudioPlayer::close() {
    std::lock_guard<std::mutex> device(deviceLock_);
    stream_.reset();
    openRate_ = 0;
}

void AudioPlayer::fill(int16_t* out, int frames) {
    std::lock_guard<std::mutex> lock(bufferLock_);
    const size_t samples = static_cast<size_t>(frames) * 2;
    if (capacity_ == 0) {
        std::fill(out, out + samples, 0);
        return;
    }
    if (!started_) {
        if (count_ < static_cast<int64_t>(cushionMs_) * rate_ / 1000) {
            std::fill(out, out + samples, 0);
            return;
        }
        started_ = true;
        fadeIn_ = true;
    }
    auto frameAt = [this](int index, int channel) {
        return static_cast<float>(ring_[static_cast<size_t>(index % capacity_) * 2 + channel]);
    };
    const int64_t now = clock_.nowMs();
    if (count_ < frames) {
        // Ran dry: what is left fades out, then silence until the cushion is full again.
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                out[i * 2 + c] = i < count_ ? sample(frameAt(readIndex_ + i, c) *
                                                     (1.0f - static_cast<float>(i) / static_cast<float>(count_)))
                                            : 0;
            }
        }
        readIndex_ = (readIndex_ + count_) % capacity_;
        count_ = 0;
        started_ = false;
        lastAdjust_ = now;
        if (cushionMs_ < ceilingMs_) {
            cushionMs_ = std::min(cushionMs_ + 20, ceilingMs_);
            ++dryCount_;
        }
        return;
    }
    if (cushionMs_ > bufferMs_ && now - lastAdjust_ > 30000) {
        cushionMs_ = std::max(cushionMs_ - 20, bufferMs_);
        lastAdjust_ = now;
    }
    const int target = static_cast<int>(static_cast<int64_t>(cushionMs_ + toleranceMs_) * rate_ / 1000);
    const int excess = count_ - frames - target;
    const int tenMs = rate_ * 10 / 1000;
    int skip = 0;
    int crossfade = 0;
    if (excess > 0 && !fadeIn_ && frames + tenMs <= count_) {
        skip = std::min(excess, tenMs);
        crossfade = std::min(rate_ * 3 / 1000, frames);
    }
    const int fadeFrames = rate_ * 5 / 1000;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            float value = frameAt(readIndex_ + skip + i, c);
            if (i < crossfade) {
                const float w = static_cast<float>(i) / static_cast<float>(crossfade);
                value = w * value + (1.0f - w) * frameAt(readIndex_ + i, c);
            }
            if (fadeIn_ && i < fadeFrames) value *= static_cast<float>(i) / static_cast<float>(fadeFrames);
            out[i * 2 + c] = sample(value);
        }
    }
    skippedFrames_ += skip;
    fadeIn_ = false;
    count_ -= frames + skip;
    readIndex_ = (readIndex_ + frames + skip) % capacity_;
}

std::vector<std::string> AudioPlayer::takeNotices() {
    std::lock_guard<std::mutex> lock(bufferLock_);
    std::vector<std::string> notices;
    if (rate_ <= 0) return notices;
    auto ms = [this](int frames) { return std::to_string(static_cast<int64_t>(frames) * 1000 / rate_); };
    if (skippedFrames_ >= rate_ / 10) {
        notices.push_back("Audio behind; skipped " + ms(skippedFrames_) + " ms to catch up");
        skippedFrames_ = 0;
    }
    if (cutFrames_ > 0) {
        notices.push_back("Audio burst; cut " + ms(cutFrames_) + " ms");
        cutFrames_ = 0;
    }
    if (dryCount_ > 0) {
        notices.push_back("Audio ran dry; cushion now " + std::to_string(cushionMs_) + " ms");
        dryCount_ = 0;
    }
    return notices;
}

int AudioPlayer::bufferedFrames() {
    std::lock_guard<std::mutex> lock(bufferLock_);
    return count_;
}

int AudioPlayer::cushionMs() {
    std::lock_guard<std::mutex> lock(bufferLock_);
    return cushionMs_;
}

int AudioPlayer::maxFillFrames() {
    std::lock_guard<std::mutex> lock(bufferLock_);
    return maxFill_;
}

bool AudioPlayer::isOpen() {
    std::lock_guard<std::mutex> device(deviceLock_);
    return stream_ != nullptr;
}

void receiveUdpAudio(const std::string& host, uint16_t port, AudioPlayer& player, const std::atomic<bool>& stop,
                     std::atomic<bool>& active, const std::function<void(bool)>& onPath, const GuestClock& clock) {
    platform::Socket socket = openUdp(host, port);
    if (!socket.valid()) return;
    const int64_t start = clock.nowMs();
    const auto subscribe = net::tagOnlyMessage(net::kAudioSubscribeTag);
    platform::sendDatagram(socket, subscribe.data(), subscribe.size());
    log("Audio subscribed (UDP) to " + host + ":" + std::to_string(port));
    std::vector<uint8_t> buffer(65536);
    int64_t lastPacket = start, lastSubscription = start;
    bool started = false;
    for (;;) {
        const int64_t now = clock.nowMs();
        if (stop) {
            active = false;
            return;
        }
        if (!started && now - start >= 1500) return;
        if (started && now - lastPacket >= 3000) {
            log("Direct UDP audio stopped for " + std::to_string(now - lastPacket) + " ms");
            active = false;
            if (onPath && !stop) onPath(false);
            return;
        }
        if (now - lastSubscription > 1999) {
            platform::sendDatagram(socket, subscribe.data(), subscribe.size());
            lastSubscription = now;
        }
        if (!platform::waitReadable(socket, 250)) continue;
        const long n = platform::receiveDatagram(socket, buffer.data(), buffer.size());
        if (n <= 10) continue;
        if (player.push(buffer.data(), static_cast<size_t>(n))) {
            lastPacket = clock.nowMs();
            if (!started) {
                started = true;
                active = true;
                log("Audio over direct UDP from " + host);
                if (onPath) onPath(true);
            }
        }
    }
}

}  // namespace qn::guest
