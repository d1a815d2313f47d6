#include "platform/audio_stream.h"

#include <SDL.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <stdlib.h>

#include <vector>

#include "platform/thread_priority.h"

namespace qn::platform {
namespace {

// Through the sound server's own client library (PulseAudio, also pipewire-pulse) the stream keeps
// about four fills (40 ms) in the server and is asked for one fill whenever one has played, the
// way a sound card's ring of buffers works. SDL's PulseAudio driver keeps only the one fill it
// asks for, which a busy computer cannot always refill before it has played: short silences.
class PulseAudioStream : public AudioStream {
public:
    PulseAudioStream(AudioFill fill, int framesPerFill)
        : fill_(std::move(fill)), buffer_(static_cast<size_t>(framesPerFill) * 2), frames_(framesPerFill) {}
    ~PulseAudioStream() override {
        // Stopping joins the loop's thread, so no fill runs once it returns.
        if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
        if (stream_ != nullptr) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
    }

    bool open(int rate, std::string& why) {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ != nullptr) context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quarn");
        if (context_ == nullptr) {
            why = "the sound client library could not start";
            return false;
        }
        pa_context_set_state_callback(context_, &PulseAudioStream::signal, this);
        // Never start a sound server of our own: the user's is the one that plays.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
            pa_threaded_mainloop_start(loop_) < 0) {
            why = pa_strerror(pa_context_errno(context_));
            return false;
        }
        pa_threaded_mainloop_lock(loop_);
        const bool opened = connect(rate, why);
        pa_threaded_mainloop_unlock(loop_);
        return opened;
    }

private:
    // Called with the loop locked.
    bool connect(int rate, std::string& why) {
        pa_context_state_t state;
        while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
            pa_threaded_mainloop_wait(loop_);
        }
        if (state != PA_CONTEXT_READY) {
            why = pa_strerror(pa_context_errno(context_));
            return false;
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 2};
        stream_ = pa_stream_new(context_, "Sound of the host", &spec, nullptr);
        if (stream_ == nullptr) {
            why = pa_strerror(pa_context_errno(context_));
            return false;
        }
        pa_stream_set_state_callback(stream_, &PulseAudioStream::signalStream, this);
        pa_stream_set_write_callback(stream_, &PulseAudioStream::writable, this);
        pa_stream_set_underflow_callback(stream_, &PulseAudioStream::ranDry, this);
        const auto fillBytes = static_cast<uint32_t>(frames_ * 4);
        attributes_.maxlength = static_cast<uint32_t>(-1);
        attributes_.tlength = kStartFills * fillBytes;
        attributes_.prebuf = fillBytes;
        attributes_.minreq = fillBytes;
        attributes_.fragsize = static_cast<uint32_t>(-1);
        if (pa_stream_connect_playback(stream_, nullptr, &attributes_, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
            why = pa_strerror(pa_context_errno(context_));
            return false;
        }
        pa_stream_state_t streamState;
        while ((streamState = pa_stream_get_state(stream_)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(streamState)) {
            pa_threaded_mainloop_wait(loop_);
        }
        if (streamState != PA_STREAM_READY) {
            why = pa_strerror(pa_context_errno(context_));
            return false;
        }
        return true;
    }

    // On the loop's thread: the server played everything it had. A computer that busy gets a
    // deeper buffer, two fills at a time up to kMostFills, as the jitter buffer widens its cushion.
    static void ranDry(pa_stream* stream, void* self) {
        auto* me = static_cast<PulseAudioStream*>(self);
        const auto fillBytes = static_cast<uint32_t>(me->frames_ * 4);
        if (me->attributes_.tlength >= kMostFills * fillBytes) return;
        me->attributes_.tlength += 2 * fillBytes;
        if (pa_operation* changing = pa_stream_set_buffer_attr(stream, &me->attributes_, nullptr, nullptr)) {
            pa_operation_unref(changing);
        }
    }

    static void signal(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioStream*>(self)->loop_, 0);
    }
    static void signalStream(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioStream*>(self)->loop_, 0);
    }
    // On the loop's thread: whole fills while the server has room for them.
    static void writable(pa_stream* stream, size_t bytes, void* self) {
        auto* me = static_cast<PulseAudioStream*>(self);
        if (!me->raised_) {
            me->raised_ = true;
            raiseThreadForSound();
        }
        const size_t fillBytes = me->buffer_.size() * sizeof(int16_t);
        for (; bytes >= fillBytes; bytes -= fillBytes) {
            me->fill_(me->buffer_.data(), me->frames_);
            if (pa_stream_write(stream, me->buffer_.data(), fillBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        }
    }

    static constexpr uint32_t kStartFills = 4, kMostFills = 10;

    AudioFill fill_;
    std::vector<int16_t> buffer_;
    int frames_;
    bool raised_ = false;  // the loop's thread only
    pa_buffer_attr attributes_{};  // the loop's thread, or with the loop locked
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
};

class SdlAudioStream : public AudioStream {
public:
    explicit SdlAudioStream(AudioFill fill) : fill_(std::move(fill)) {}
    ~SdlAudioStream() override {
        // Closing waits for a callback that is running, so fill_ outlives every call.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(int rate, int framesPerFill, std::string& why) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = SDL_GetError();
            return false;
        }
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = static_cast<Uint16>(framesPerFill);
        want.callback = &SdlAudioStream::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts, so the callback always gets this format and size.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            why = SDL_GetError();
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    static void SDLCALL callback(void* self, Uint8* stream, int bytes) {
        auto* me = static_cast<SdlAudioStream*>(self);
        if (!me->raised_) {
            me->raised_ = true;
            raiseThreadForSound();
        }
        me->fill_(reinterpret_cast<int16_t*>(stream), bytes / 4);
    }

    AudioFill fill_;
    bool raised_ = false;  // SDL's audio thread only
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
};

}  // namespace

struct AudioLock::State {
    pthread_mutex_t mutex;
};

AudioLock::AudioLock() : state_(std::make_unique<State>()) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&state_->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

AudioLock::~AudioLock() { pthread_mutex_destroy(&state_->mutex); }

void AudioLock::lock() { pthread_mutex_lock(&state_->mutex); }

void AudioLock::unlock() { pthread_mutex_unlock(&state_->mutex); }

std::unique_ptr<AudioStream> openAudioStream(int rate, int framesPerFill, AudioFill fill, std::string& why) {
    // A driver named for SDL (a file for tests, "dummy", ALSA) is the user's choice; otherwise the
    // sound server when one runs, and SDL's own choice when none does.
    const char* driver = getenv("SDL_AUDIODRIVER");
    if (driver == nullptr || *driver == '\0') {
        auto server = std::make_unique<PulseAudioStream>(fill, framesPerFill);
        std::string serverWhy;
        if (server->open(rate, serverWhy)) return server;
    }
    auto stream = std::make_unique<SdlAudioStream>(std::move(fill));
    if (!stream->open(rate, framesPerFill, why)) return nullptr;
    return stream;
}

}  // namespace qn::platform
