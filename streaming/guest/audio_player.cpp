#include "streaming/guest/audio_player.h"

#include <algorithm>
#include <cmath>

#include "platform/thread_priority.h"
#include "streaming/guest/guest_log.h"
#include "streaming/guest/stream_key.h"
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
    std::thread opening;
    {
        MutexLock device(deviceLock_);
        startOpening(rate);
        opening = std::move(openingThread_);
    }
    if (opening.joinable()) opening.join();
}

void AudioPlayer::startOpening(int rate) {
    ++generation_;
    std::thread superseded = std::move(openingThread_);
    stream_.reset();  // waits for a fill in progress; fill takes only the buffer lock
    resetBuffer(rate);
    outputRate_ = rate;
    opening_ = true;
    lastOpenAttempt_ = clock_.nowMs();
    openingThread_ = std::thread([this, rate, generation = generation_] { finishOpening(rate, generation); });
    if (superseded.joinable()) {
        // It takes this lock to hand over what it opened, finds itself superseded and closes it.
        // The caller's lock is let go and taken again around the wait.
        deviceLock_.unlock();
        superseded.join();
        deviceLock_.lock();
    }
}

void AudioPlayer::finishOpening(int rate, uint64_t generation) {
    std::string why;
    std::unique_ptr<platform::AudioStream> stream =
        opener_(rate, rate / 100, [this](int16_t* out, int frames) { fill(out, frames); }, why);
    bool opened = false;
    std::string noOutput;
    {
        MutexLock device(deviceLock_);
        if (generation == generation_) {
            opening_ = false;
            opened = stream != nullptr;
            stream_ = std::move(stream);
            if (!opened && !noOutputTold_) {
                noOutputTold_ = true;
                noOutput = "No sound output on this computer: " + why;
            }
        }
    }
    stream.reset();  // superseded while it opened
    if (opened) {
        std::string timing;
        {
            CheckedLockHold<platform::AudioLock> lock(bufferLock_);
            timing = "Audio timing: buffer=" + std::to_string(bufferMs_) + " ms sync tolerance=" +
                     std::to_string(toleranceMs_) + " ms rate=" + std::to_string(rate);
        }
        log(timing);
    }
    if (!noOutput.empty()) {
        // Whoever is told says it (the session's status line, which goes to the log too).
        if (onNoOutput) {
            onNoOutput(noOutput);
        } else {
            log(noOutput);
        }
    }
}

void AudioPlayer::resetBuffer(int rate) {
    CheckedLockHold<platform::AudioLock> lock(bufferLock_);
    cushionMs_ = bufferMs_ = configuredBufferMs;
    toleranceMs_ = configuredToleranceMs;
    ceilingMs_ = bufferMs_ + 60;
    rate_ = rate;
    maxFill_ = framesOf(std::max(200, bufferMs_ + toleranceMs_ + 110));
    capacity_ = rate / 10 + maxFill_;
    ring_.assign(static_cast<size_t>(capacity_) * 2, 0);
    // The most bestShift compares: 5 ms against shifts of up to 20 ms back, when running dry.
    shiftSpan_.reserve(static_cast<size_t>(framesOf(25) + 1) * 2);
    likenesses_.reserve(static_cast<size_t>(framesOf(20) + 1));
    readIndex_ = count_ = 0;
    readFrame_ = 0;
    lastAdjust_ = 0;
    started_ = false;
    fadeIn_ = true;
    levels_.clear();
    arrivals_.reset(rate);
    filling_.reset();
    joining_.reset();
    upsampling_ = {};
}

void AudioPlayer::dropOldest(int frames) {
    readIndex_ = (readIndex_ + frames) % capacity_;
    readFrame_ += frames;
    count_ -= frames;
}

bool AudioPlayer::push(const uint8_t* data, size_t size) {
    const auto packet = net::readAudioPacket(data, size);
    if (!packet || packet->length == 0) return false;
    const int rate = packet->rate < 8000 ? 48000 : packet->rate;
    const int channels = packet->channels == 0 ? 2 : packet->channels;
    const int64_t heardMs = clock_.nowMs();
    if (onPacket) onPacket(heardMs);
    // Each frame takes the first two of its channels (one channel plays on both sides).
    int frames = static_cast<int>(packet->length / (2 * static_cast<size_t>(channels)));
    const bool acknowledgement =
        frames == 1 && std::all_of(packet->samples, packet->samples + packet->length, [](uint8_t b) { return b == 0; });
    // What arrives judges the link, whether or not there is an output to play it.
    if (acknowledgement) linkWatch_.answered(heardMs);
    if (!acknowledgement && frames > 0 && linkWatch_.arrived(heardMs, frames, rate) && onSlowLink) {
        onSlowLink(linkWatch_.slow());
    }
    {
        MutexLock device(deviceLock_);
        const bool failed = !stream_ && !opening_;
        if (outputRate_ == 0 || (rate > outputRate_ && !acknowledgement)) {
            // Sound at a lower rate is carried up to the output's and plays on: the host lowers the
            // rate for a slow link and raises it again, and a reopen would break the sound at each
            // switch. A higher rate is better sound, worth one gap. The host's answer to a
            // subscription is no sound: it opens an output where there is none, never reopens one.
            startOpening(rate);
        } else if (failed && clock_.nowMs() - lastOpenAttempt_ >= 1000) {
            // A failed output is tried again at most once a second, not for every packet.
            startOpening(outputRate_);
        }
        if (!stream_ && !opening_) return true;
    }
    const int64_t now = clock_.nowMs();
    {
        CheckedLockHold<platform::AudioLock> lock(bufferLock_);
        if (capacity_ == 0 || frames == 0 || acknowledgement) return true;
        frames = upsample(upsampling_, packet->samples, frames, channels, rate, rate_, upsampled_);
        if (frames == 0) return true;
        if (!started_) {
            // Nothing plays yet (the output is opening, or refilling after it ran dry): only the
            // newest sound up to the cushion is worth keeping, so playback starts on time.
            const int keep = framesOf(cushionMs_ + toleranceMs_);
            dropOldest(std::clamp(count_ + frames - keep, 0, count_));
        } else if (const int overflow = count_ + frames - maxFill_; overflow > 0) {
            const int cut = std::min(overflow, count_);
            dropOldest(cut);
            cutFrames_ += cut;
        }
        frames = std::min(frames, capacity_ - count_);
        for (int i = 0; i < frames; ++i) {
            const size_t at = static_cast<size_t>((readIndex_ + count_ + i) % capacity_) * 2;
            ring_[at] = upsampled_[static_cast<size_t>(i) * 2];
            ring_[at + 1] = upsampled_[static_cast<size_t>(i) * 2 + 1];
        }
        arrivals_.arrived(readFrame_ + count_, frames, now);
        count_ += frames;
    }
    // The notices are logged here, on the receiving thread: the output's thread never waits on a file.
    if (now - lastReport_ > 1000) {
        lastReport_ = now;
        for (const std::string& line : takeNotices()) log(line);
    }
    return true;
}

void AudioPlayer::close() {
    std::thread opening;
    std::unique_ptr<platform::AudioStream> stream;
    {
        MutexLock device(deviceLock_);
        ++generation_;
        opening = std::move(openingThread_);
        opening_ = false;
        stream = std::move(stream_);
        outputRate_ = 0;
    }
    stream.reset();
    if (opening.joinable()) opening.join();
}

float AudioPlayer::sampleAt(int64_t frame, int channel) const {
    int64_t index = (readIndex_ + (frame - readFrame_)) % capacity_;
    if (index < 0) index += capacity_;
    return static_cast<float>(ring_[static_cast<size_t>(index) * 2 + static_cast<size_t>(channel)]);
}

int AudioPlayer::bestShift(int64_t at, int window, int fromShift, int toShift) const {
    // The stretch every shift reads from, copied once out of the ring.
    const int64_t from = at + std::min(0, fromShift);
    const int64_t to = at + window + std::max(0, toShift);
    std::vector<float>& span = shiftSpan_;
    span.resize(static_cast<size_t>(to - from) * 2);
    for (int64_t frame = from; frame < to; ++frame) {
        for (int c = 0; c < 2; ++c) span[static_cast<size_t>(frame - from) * 2 + c] = sampleAt(frame, c);
    }
    const float* base = span.data() + (at - from) * 2;
    const size_t samples = static_cast<size_t>(window) * 2;
    double first = 0;
    for (size_t i = 0; i < samples; ++i) first += static_cast<double>(base[i]) * base[i];
    // Normalised correlation: how alike the two stretches sound, whatever their loudness.
    std::vector<double>& likenesses = likenesses_;
    likenesses.clear();
    for (int shift = fromShift; shift <= toShift; ++shift) {
        const float* shifted = base + static_cast<ptrdiff_t>(shift) * 2;
        double both = 0, second = 0;
        for (size_t i = 0; i < samples; ++i) {
            both += static_cast<double>(base[i]) * shifted[i];
            second += static_cast<double>(shifted[i]) * shifted[i];
        }
        likenesses.push_back(both / std::sqrt(first * second + 1.0));
    }
    // Of those within a hair of the best, the largest: two whole periods of a tone match as well as
    // one, and the larger catches up sooner.
    const double best = *std::max_element(likenesses.begin(), likenesses.end());
    int shift = toShift;
    while (shift > fromShift && likenesses[static_cast<size_t>(shift - fromShift)] < best - 0.002) --shift;
    return shift;
}

float AudioPlayer::bendAt(int64_t frame) const {
    float sum = 0;
    for (int c = 0; c < 2; ++c) sum += std::abs(sampleAt(frame, c) - 2 * sampleAt(frame - 1, c) + sampleAt(frame - 2, c));
    return sum;
}

bool AudioPlayer::heardAround(int64_t place) const {
    return place - 16 >= readFrame_ - (capacity_ - count_) && place + 16 <= readFrame_ + count_;
}

std::optional<int64_t> AudioPlayer::spliceOf(const std::vector<int64_t>& places) const {
    // Where sound is missing the wave jumps: the second difference at the join against its usual
    // size around it. A join that does not jump was only late (or joins silence, where nothing
    // needs to be put back).
    std::optional<int64_t> best;
    float bestScore = 4;  // times the usual bend
    for (const int64_t place : places) {
        if (!heardAround(place)) continue;
        float usual = 0;
        for (int k = 4; k < 16; ++k) usual += bendAt(place - k) + bendAt(place + k);
        const float score = (bendAt(place) + bendAt(place + 1)) / (usual / 12 + 1);
        if (score > bestScore) {
            bestScore = score;
            best = place;
        }
    }
    return best;
}

void AudioPlayer::fill(int16_t* out, int frames) {
    CheckedLockHold<platform::AudioLock> lock(bufferLock_);
    if (!readyToPlay()) {
        std::fill(out, out + static_cast<size_t>(frames) * 2, 0);
        return;
    }
    const int64_t now = clock_.nowMs();
    findLostSound(frames);
    if (count_ < frames - putBackIn(frames)) {
        runDry(out, frames, now);
        return;
    }
    narrowCushion(now);
    play(out, frames, catchUp(frames));
}

bool AudioPlayer::readyToPlay() {
    if (capacity_ == 0) return false;
    if (started_) return true;
    if (count_ < framesOf(cushionMs_)) return false;
    started_ = true;
    fadeIn_ = true;
    levels_.clear();
    return true;
}

void AudioPlayer::findLostSound(int frames) {
    // Judged just before the packet after the lost sound plays, with every packet that arrived
    // meanwhile as evidence.
    if (filling_ && filling_->at < readFrame_) filling_.reset();
    if (filling_) return;
    const auto gap = arrivals_.findGap(readFrame_, readFrame_ + frames + fadeFrames());
    if (!gap) return;
    // Put back where the sound jumps, or (where it goes on without one: silence, a tone of whole
    // periods a packet) at the first place it may be missing, where the sound going on fits as
    // well: either way the delay stays, and the buffer does not run dry by a packet a loss. Until
    // the sound around each place is here, it is judged again later.
    const std::optional<int64_t> jump = spliceOf(gap->places);
    if (!jump && (!gap->allPlaces || !std::all_of(gap->places.begin(), gap->places.end(), [this](int64_t place)
                                                                QN_REQUIRES(bufferLock_) { return heardAround(place); }))) {
        return;
    }
    lostFrames_ += gap->frames;
    const int64_t at = jump.value_or(gap->places.front());
    arrivals_.lostBefore(at, gap->frames);
    // The period of the sound before the gap, as the fade-out of running dry finds it.
    const int window = framesOf(5);
    const int period = -bestShift(at - window, window, -framesOf(20), -std::max(1, framesOf(1)));
    filling_ = Filling{at, alignedLength(at, period, gap->frames), period, 0};
}

int AudioPlayer::alignedLength(int64_t at, int period, int lost) const {
    const int window = fadeFrames();
    if (period < 2 || at + window > readFrame_ + count_) return lost;  // the sound after it is not here yet
    // The k-th put-back frame repeats frame at - period + k mod period: after a length whose phase
    // in the period is `phase`, it goes on as the frames from there. Which phase sounds most like
    // the sound after the gap (normalised correlation, both channels)?
    int bestPhase = 0;
    double best = -2;
    for (int phase = 0; phase < period; ++phase) {
        double both = 0, first = 0, second = 0;
        for (int i = 0; i < window; ++i) {
            const int64_t repeated = at - period + (phase + i) % period;
            for (int c = 0; c < 2; ++c) {
                const double x = sampleAt(repeated, c), y = sampleAt(at + i, c);
                both += x * y;
                first += x * x;
                second += y * y;
            }
        }
        const double likeness = both / std::sqrt(first * second + 1.0);
        if (likeness > best) {
            best = likeness;
            bestPhase = phase;
        }
    }
    int shift = ((bestPhase - lost) % period + period) % period;
    if (shift > period / 2) shift -= period;
    return lost + shift >= 1 ? lost + shift : lost + shift + period;
}

float AudioPlayer::putBackAt(const Filling& filling, int k, int channel) const {
    const int full = framesOf(20);
    const float gain = k < full ? 1.0f : std::max(0.0f, 1.0f - static_cast<float>(k - full) / static_cast<float>(full));
    if (gain <= 0) return 0;
    return gain * sampleAt(filling.at - filling.period + k % filling.period, channel);
}

int AudioPlayer::putBackIn(int frames) const {
    if (!filling_ || filling_->at - readFrame_ >= frames) return 0;
    return std::min(filling_->frames, frames - static_cast<int>(filling_->at - readFrame_));
}

void AudioPlayer::runDry(int16_t* out, int frames, int64_t now) {
    const int left = count_;
    for (int i = 0; i < left; ++i) {
        for (int c = 0; c < 2; ++c) out[i * 2 + c] = sample(sampleAt(readFrame_ + i, c));
    }
    fadeOutContinuing(out + static_cast<size_t>(left) * 2, frames - left, readFrame_ + left);
    dropOldest(left);
    arrivals_.played(readFrame_);
    filling_.reset();
    joining_.reset();
    started_ = false;
    lastAdjust_ = now;
    if (cushionMs_ < ceilingMs_) {
        cushionMs_ = std::min(cushionMs_ + 20, ceilingMs_);
        ++dryCount_;
    }
}

void AudioPlayer::fadeOutContinuing(int16_t* out, int frames, int64_t end) const {
    // The period is found by how the last 5 ms sound like the 5 ms one period before them, for
    // periods of 1 to 20 ms (1 kHz down to 50 Hz); on that, the wave goes on where it stopped.
    const int window = framesOf(5);
    const int period = -bestShift(end - window, window, -framesOf(20), -std::max(1, framesOf(1)));
    const int fadeOut = std::max(1, framesOf(5));
    for (int i = 0; i < frames; ++i) {
        const float gain = i < fadeOut ? 1.0f - static_cast<float>(i + 1) / static_cast<float>(fadeOut) : 0.0f;
        for (int c = 0; c < 2; ++c) out[i * 2 + c] = sample(sampleAt(end - period + i % period, c) * gain);
    }
}

void AudioPlayer::narrowCushion(int64_t now) {
    if (cushionMs_ > bufferMs_ && now - lastAdjust_ > 30000) {
        cushionMs_ = std::max(cushionMs_ - 20, bufferMs_);
        lastAdjust_ = now;
    }
}

AudioPlayer::Skip AudioPlayer::catchUp(int frames) {
    levels_.push_back(count_);
    if (levels_.size() > 50) levels_.pop_front();  // half a second of 10 ms buffers
    const int lowest = *std::min_element(levels_.begin(), levels_.end());
    const int excess = lowest - frames - framesOf(cushionMs_ + toleranceMs_);
    const int tenMs = framesOf(10);
    if (excess <= 0 || fadeIn_ || filling_ || joining_ || frames + tenMs > count_) return {};
    // Of the skips from half the excess up to the excess and the tolerance (10 ms at most), the
    // one after which the sound goes on most like the sound it replaces: a skip elsewhere joins
    // two stretches of a wave out of step, and the crossfade between them sounds as a dip.
    const int most = std::min(excess, tenMs);
    const int crossfade = std::min(framesOf(3), frames);
    const int shift =
        bestShift(readFrame_, crossfade, (most + 1) / 2, std::min(tenMs, most + framesOf(toleranceMs_)));
    for (int& level : levels_) level -= shift;
    return {shift, crossfade};
}

void AudioPlayer::play(int16_t* out, int frames, Skip skip) {
    const int fade = fadeFrames();
    const int fadeInFrames = framesOf(5);
    int used = 0;  // frames taken from the buffer
    for (int i = 0; i < frames; ++i) {
        const int64_t position = readFrame_ + used;
        if (filling_ && position == filling_->at) {
            for (int c = 0; c < 2; ++c) out[i * 2 + c] = sample(putBackAt(*filling_, filling_->played, c));
            ++filling_->played;
            if (--filling_->frames == 0) {
                joining_ = filling_;
                filling_.reset();
            }
            continue;
        }
        for (int c = 0; c < 2; ++c) {
            float value = sampleAt(position + skip.frames, c);
            if (used < skip.crossfade) {
                const float w = static_cast<float>(used) / static_cast<float>(skip.crossfade);
                value = w * value + (1.0f - w) * sampleAt(position, c);
            }
            if (joining_ && position - joining_->at < fade) {
                // The sound after the gap takes over from the put-back sound going on.
                const int into = static_cast<int>(position - joining_->at);
                const float w = static_cast<float>(into + 1) / static_cast<float>(fade + 1);
                value = w * value + (1.0f - w) * putBackAt(*joining_, joining_->played + into, c);
            }
            if (fadeIn_ && i < fadeInFrames) value *= static_cast<float>(i) / static_cast<float>(fadeInFrames);
            out[i * 2 + c] = sample(value);
        }
        ++used;
    }
    skippedFrames_ += skip.frames;
    fadeIn_ = false;
    dropOldest(used + skip.frames);
    if (joining_ && readFrame_ - joining_->at >= fade) joining_.reset();
    arrivals_.played(readFrame_);
}

std::vector<std::string> AudioPlayer::takeNotices() {
    CheckedLockHold<platform::AudioLock> lock(bufferLock_);
    std::vector<std::string> notices;
    if (rate_ <= 0) return notices;
    const int rate = rate_;
    auto ms = [rate](int frames) { return std::to_string(static_cast<int64_t>(frames) * 1000 / rate); };
    if (skippedFrames_ >= rate_ / 10) {
        notices.push_back("Audio behind; skipped " + ms(skippedFrames_) + " ms to catch up");
        skippedFrames_ = 0;
    }
    if (cutFrames_ > 0) {
        notices.push_back("Audio burst; cut " + ms(cutFrames_) + " ms");
        cutFrames_ = 0;
    }
    if (lostFrames_ >= rate_ / 10) {
        notices.push_back("Audio lost on the way; filled " + ms(lostFrames_) + " ms");
        lostFrames_ = 0;
    }
    if (dryCount_ > 0) {
        notices.push_back("Audio ran dry; cushion now " + std::to_string(cushionMs_) + " ms");
        dryCount_ = 0;
    }
    return notices;
}

int AudioPlayer::bufferedFrames() {
    CheckedLockHold<platform::AudioLock> lock(bufferLock_);
    return count_;
}

int AudioPlayer::cushionMs() {
    CheckedLockHold<platform::AudioLock> lock(bufferLock_);
    return cushionMs_;
}

int AudioPlayer::maxFillFrames() {
    CheckedLockHold<platform::AudioLock> lock(bufferLock_);
    return maxFill_;
}

bool AudioPlayer::isOpen() {
    MutexLock device(deviceLock_);
    return stream_ != nullptr;
}

namespace {

std::vector<uint8_t> soundSubscription(const StreamKey* key) {
    const auto tag = net::tagOnlyMessage(net::kAudioSubscribeTag);
    return withKeyTrailer(key, tag.data(), tag.size());
}

}  // namespace

void askForSound(const platform::Socket& socket, const StreamKey* key) {
    const std::vector<uint8_t> subscribe = soundSubscription(key);
    platform::sendDatagram(socket, subscribe.data(), subscribe.size());
}

platform::Socket subscribeToSound(const std::string& host, uint16_t port, const StreamKey* key) {
    platform::Socket socket = openUdp(host, port);
    if (socket.valid()) askForSound(socket, key);
    return socket;
}

void receiveUdpAudio(const std::string& host, uint16_t port, AudioPlayer& player, const std::atomic<bool>& stop,
                     std::atomic<bool>& active, const std::function<void(bool)>& onPath, const GuestClock& clock,
                     const StreamKey* key) {
    const int64_t subscribedMs = clock.nowMs();  // taken before the subscription can be answered
    platform::Socket socket = subscribeToSound(host, port, key);
    if (!socket.valid()) return;
    receiveUdpAudio(std::move(socket), subscribedMs, host, port, player, stop, active, onPath, clock, key);
}

void receiveUdpAudio(platform::Socket socket, int64_t subscribedMs, const std::string& host, uint16_t port,
                     AudioPlayer& player, const std::atomic<bool>& stop, std::atomic<bool>& active,
                     const std::function<void(bool)>& onPath, const GuestClock& clock, const StreamKey* key) {
    // A packet that waits for this thread is late for the player.
    raiseStreamThread(platform::ThreadWork::Sound);
    const int64_t start = subscribedMs;
    log("Audio subscribed (UDP) to " + host + ":" + std::to_string(port));
    std::vector<uint8_t> buffer(65536);
    int64_t lastPacket = start, lastSubscription = start;
    player.subscribed(subscribedMs);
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
        // The host drops a listener whose last subscription is 6 s old. Sent every 2 s, the third
        // after two lost ones came too late to keep it, and every lost one after that cost the
        // sound another 2 s: on a link that loses a tenth of its datagrams that was once in a
        // hundred renewals. Sent every second, as the picture's are, five in a row must be lost.
        // Before the first answer only two fitted in the wait: on such a link one join in a hundred
        // lost both and took its sound over TCP, which the same loss breaks up.
        if (now - lastSubscription >= soundAskEveryMs(started)) {
            player.subscribed(now);
            askForSound(socket, key);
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
