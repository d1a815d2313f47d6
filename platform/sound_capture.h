#pragma once
// What the computer plays, recorded for the streaming host: the monitor of the sound server's
// default output (PulseAudio, also pipewire-pulse). The server hands it over already converted to
// 48 kHz stereo signed 16-bit little-endian samples, in pieces of about 10 ms.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn::platform {

class SoundCapture {
public:
    enum class Failure {
        NoServer,  // no sound server takes the connection, or it went away
        NoAnswer,  // the server took the connection but did not answer in time: a held-up one may later
        NoOutput,  // the server has no default output
        NotTapped,  // the output's monitor cannot be recorded
    };

    // Starts recording on the calling thread's own connection. Null when it cannot, with the kind
    // of failure and the server's words in `why`. Each step waits at most two seconds for the
    // server's answer, and no longer once `keepWaiting` (asked every 100 ms) says no: NoAnswer then.
    static std::unique_ptr<SoundCapture> open(Failure& failure, std::string& why,
                                              const std::function<bool()>& keepWaiting = {});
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
