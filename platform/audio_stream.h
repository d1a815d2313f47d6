#pragma once
// A stream of sound played as it is made: the device asks for a fixed number of 16-bit stereo
// frames at a time and a fill function supplies them on the device's own thread. The fill
// function must be quick and must not block on anything slow (no logging, no I/O).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qn::platform {

using AudioFill = std::function<void(int16_t* stereo, int frames)>;

class AudioStream {
public:
    virtual ~AudioStream() = default;
};

// The lock a fill function shares with the threads that feed it. The output's thread runs above
// them where the system allows; while it waits for this lock, the thread holding it runs at its
// priority, so a busy computer cannot hold the output up behind a feeder it preempted.
class AudioLock {
public:
    AudioLock();
    ~AudioLock();
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;

    void lock();
    void unlock();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Opens the default output for `rate` frames a second, asking `fill` for `framesPerFill` frames at
// a time, and starts it. Closing (destroying) the stream stops it and waits for a fill in progress.
// Null with the system's reason when no output can be opened.
std::unique_ptr<AudioStream> openAudioStream(int rate, int framesPerFill, AudioFill fill, std::string& why);

}  // namespace qn::platform
