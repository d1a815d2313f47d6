#pragma once
// A PulseAudio server of the benchmark's or test's own, with silent 48 kHz outputs (null sinks) of
// the given names, the first one the default. PULSE_SERVER points at it while the object lives, so
// everything in this process and its children plays and records there; the server is killed by its
// process id afterwards. It runs in a session of its own, as a desktop's sound server does. When it
// does not start, why() says how it ended or what pactl found, and the server's own last lines.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace qn::test {

class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const std::vector<std::string>& outputs);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // False when the server could not start; why() says what went wrong.
    bool running() const { return pid_ > 0; }
    const std::string& why() const { return why_; }
    // The server's address, as PULSE_SERVER takes it.
    const std::string& address() const { return address_; }

    // Stops the server's process where it is (SIGSTOP), as a loaded computer's scheduler may leave
    // it: it holds its connections and answers nothing until resume().
    void pause() const;
    void resume() const;

    // Runs pactl with these arguments against the server; its first line of output (a loaded
    // module's index, say), or nothing when it failed, with pactl's last complaint in `complaint`.
    std::optional<std::string> control(const std::vector<std::string>& arguments,
                                       std::string* complaint = nullptr) const;

private:
    TempDir folder_{"quarn-sound", TempDir::Reach::ThisUser, sizeof("/run/native") - 1};  // its socket's place
    pid_t pid_ = -1;
    std::string address_;
    std::string why_;
    std::optional<ScopedEnvironment> pointedHere_;  // PULSE_SERVER, while the server runs
};

// A recording of one output's monitor by parec (48 kHz, stereo, signed 16-bit), into a file, from
// construction until stop() or the object goes.
class SoundRecorder {
public:
    SoundRecorder(const std::string& output, const std::string& file);
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    bool running() const { return pid_ > 0; }
    // Ends the recording; the interleaved samples recorded.
    std::vector<int16_t> stop();

private:
    pid_t pid_ = -1;
    std::string file_;
};

}  // namespace qn::test
