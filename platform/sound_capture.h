#pragma once
// What the computer plays, recorded for the streaming host: the monitor of the sound server's
// default output (PulseAudio, also pipewire-pulse). The server hands it over already converted to
// 48 kHz stereo signed 16-bit little-endian samples, in pieces of about 10 ms.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn::platform {

class SoundCapture {
public:
    enum class Failure {
        NoServer,  // no sound server answers
        NoOutput,  // the server has no default output
        NotTapped,  // the output's monitor cannot be recorded
    };

    // Starts recording on the calling thread's own connection. Null when it cannot, with the kind
    // of failure and the server's words in `why`.
    static std::unique_ptr<SoundCapture> open(Failure& failure, std::string& why);
    ~SoundCapture();
    SoundCapture(const SoundCapture&) = delete;
    SoundCapture& operator=(const SoundCapture&) = delete;

    // Appends what was recorded to `out` (left, right, 2 bytes each), waiting at most timeoutMs
    // for something: an output that sleeps records nothing, and the caller must still see its
    // stop in time. False when the server or the recording went away.
    bool read(std::vector<uint8_t>& out, int timeoutMs);

    struct State;

private:
    explicit SoundCapture(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qn::platform
