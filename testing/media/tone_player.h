#pragma once
// Plays a steady sine tone on the sound server's default output until the object goes, so tests
// can record what the computer plays.
#include <atomic>
#include <string>
#include <thread>

namespace qn::test {

class TonePlayer {
public:
    static constexpr int kAmplitude = 12000;

    explicit TonePlayer(int frequencyHz) : TonePlayer(frequencyHz, frequencyHz) {}
    // A different tone on each side, so a swapped or mixed pair of channels shows; on the named
    // output, or the default one when empty.
    TonePlayer(int leftHz, int rightHz, const std::string& output = "");
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // False (with the server's words in why()) when no sound server took the tone.
    bool playing() const { return playing_.load(); }
    // Waits until the first sound was handed to the server or playing failed (at most 5 s).
    bool waitUntilPlaying();
    std::string why() const;

private:
    void run(int leftHz, int rightHz, const std::string& output);

    std::atomic<bool> stop_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> failed_{false};
    std::string why_;
    std::thread thread_;
};

}  // namespace qn::test
