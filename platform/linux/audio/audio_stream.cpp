#include "platform/audio_stream.h"

#include <SDL.h>

namespace qn::platform {
namespace {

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
        me->fill_(reinterpret_cast<int16_t*>(stream), bytes / 4);
    }

    AudioFill fill_;
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
};

}  // namespace

std::unique_ptr<AudioStream> openAudioStream(int rate, int framesPerFill, AudioFill fill, std::string& why) {
    auto stream = std::make_unique<SdlAudioStream>(std::move(fill));
    if (!stream->open(rate, framesPerFill, why)) return nullptr;
    return stream;
}

}  // namespace qn::platform
