/*
 * Feeds a stereo sine to the PulseAudio server from a thread that lives as long as the object.
 * run() opens the stream and writes blocks until stop_ is set, and reports through playing_ and
 * failed_, which the caller's thread polls.
 */
#include "testing/media/tone_player.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qn::test {

// thread_ is the last member declared, so the flags and why_ exist before run() touches them. The
// name is captured by copy because the caller's string may be gone by then.
TonePlayer::TonePlayer(int leftHz, int rightHz, const std::string& output)
    : thread_([this, leftHz, rightHz, output] { run(leftHz, rightHz, output); }) {}

TonePlayer::~TonePlayer() {
    stop_.store(true);
    // stop_ is looked at once a block, so the join waits for a write in progress.
    thread_.join();
}

bool TonePlayer::waitUntilPlaying() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!playing_.load() && !failed_.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout this is false while why() is still empty.
    return playing_.load();
}

std::string TonePlayer::why() const {
    return failed_.load() ? why_ : std::string();
}

void TonePlayer::run(int leftHz, int rightHz, const std::string& output) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    int error = 0;
    pa_simple* player =
        pa_simple_new(nullptr, "Quarn test", PA_STREAM_PLAYBACK, output.empty() ? nullptr : output.c_str(), "tone",
                      &spec, nullptr, nullptr, &error);
    if (player == nullptr) {
        // Written before failed_ is set, and why() reads it only after seeing failed_, so the
        // plain string needs no lock.
        why_ = pa_strerror(error);
        failed_.store(true);
        return;
    }
    // 10 ms a write; the server's buffer paces the loop.
    std::vector<int16_t> block(480 * 2);
    // Counts on across blocks, so the wave has no jump where they meet.
    long frame = 0;
    while (!stop_.load()) {
        for (size_t i = 0; i < 480; ++i, ++frame) {
            // Seconds times 2 pi: at 1000 Hz, frame 12 is a quarter period and gives the full
            // 12000.
            const double time = 2.0 * M_PI * static_cast<double>(frame) / 48000.0;
            block[2 * i] = static_cast<int16_t>(std::lround(kAmplitude * std::sin(leftHz * time)));
            block[2 * i + 1] = static_cast<int16_t>(std::lround(kAmplitude * std::sin(rightHz * time)));
        }
        if (pa_simple_write(player, block.data(), block.size() * sizeof(int16_t), &error) < 0) {
            why_ = pa_strerror(error);
            failed_.store(true);
            break;
        }
        playing_.store(true);
    }
    pa_simple_free(player);
}

}  // namespace qn::test
