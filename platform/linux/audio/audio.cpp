#include "platform/audio.h"

#include <SDL.h>

#include "platform/mutex.h"

// One SDL audio device, opened on the first sound and kept: a new sound clears what is still
// queued and queues its own samples. The device is reopened only when a sound comes in another
// format.
namespace qn::platform {
namespace {

Mutex audioMutex;
bool initTried QN_GUARDED_BY(audioMutex) = false;
bool initOk QN_GUARDED_BY(audioMutex) = false;
SDL_AudioDeviceID device QN_GUARDED_BY(audioMutex) = 0;
SDL_AudioSpec deviceSpec QN_GUARDED_BY(audioMutex){};

bool sameFormat(const SDL_AudioSpec& a, const SDL_AudioSpec& b) {
    return a.freq == b.freq && a.format == b.format && a.channels == b.channels;
}

}  // namespace

bool playWav(const std::string& wav) {
    MutexLock lock(audioMutex);
    if (!initTried) {
        initTried = true;
        initOk = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    if (!initOk || wav.empty()) return false;

    SDL_RWops* stream = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    if (stream == nullptr) return false;
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV_RW(stream, 1, &spec, &samples, &length) == nullptr) return false;

    if (device == 0 || !sameFormat(spec, deviceSpec)) {
        if (device != 0) SDL_CloseAudioDevice(device);
        spec.samples = 512;  // short interface sounds want little latency
        spec.callback = nullptr;
        device = SDL_OpenAudioDevice(nullptr, 0, &spec, &deviceSpec, 0);
        if (device == 0) {
            SDL_FreeWAV(samples);
            return false;
        }
        deviceSpec.freq = spec.freq;
        deviceSpec.format = spec.format;
        deviceSpec.channels = spec.channels;
        SDL_PauseAudioDevice(device, 0);
    }
    SDL_ClearQueuedAudio(device);
    const bool queued = SDL_QueueAudio(device, samples, length) == 0;
    SDL_FreeWAV(samples);
    return queued;
}

void stopSound() {
    MutexLock lock(audioMutex);
    if (device != 0) SDL_ClearQueuedAudio(device);
}

}  // namespace qn::platform
