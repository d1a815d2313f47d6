#include "platform/sound_capture.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>

// The asynchronous client API on a loop this thread runs itself, never a blocking read: an output
// that sleeps delivers nothing, and a blocking read would never return to see the host stop.
namespace qn::platform {

struct SoundCapture::State {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<uint8_t> recorded;  // taken by the next read

    ~State() {
        if (stream != nullptr) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context != nullptr) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop != nullptr) pa_mainloop_free(loop);
    }

    // One turn of the loop, waiting at most timeoutMs.
    bool turn(int timeoutMs) {
        return pa_mainloop_prepare(loop, timeoutMs * 1000) >= 0 && pa_mainloop_poll(loop) >= 0 &&
               pa_mainloop_dispatch(loop) >= 0;
    }

    enum class Wait { Done, Late, Lost };

    // Turns the loop until done(), two seconds have passed or keepWaiting says no (Late), or the
    // connection or the loop failed (Lost): a lost connection answers nothing more.
    Wait runUntil(const std::function<bool()>& done, const std::function<bool()>& keepWaiting) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return Wait::Lost;
            if (std::chrono::steady_clock::now() > deadline || (keepWaiting && !keepWaiting())) return Wait::Late;
            if (!turn(100)) return Wait::Lost;
        }
        return Wait::Done;
    }

    std::string lastError() const { return pa_strerror(pa_context_errno(context)); }
};

namespace {

struct OutputQuery {
    bool done = false;
    bool found = false;
    std::string name;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto* query = static_cast<OutputQuery*>(user);
    if (info != nullptr && info->default_sink_name != nullptr) query->name = info->default_sink_name;
    query->done = true;
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int last, void* user) {
    auto* query = static_cast<OutputQuery*>(user);
    if (last != 0) {
        query->done = true;
        return;
    }
    if (info != nullptr) query->found = true;
}

void onReadable(pa_stream* stream, size_t, void* user) {
    auto* state = static_cast<SoundCapture::State*>(user);
    const void* data = nullptr;
    size_t size = 0;
    while (pa_stream_peek(stream, &data, &size) == 0 && size > 0) {
        // A hole in the recording is silence of its length, so the timing stays right.
        if (data != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            state->recorded.insert(state->recorded.end(), bytes, bytes + size);
        } else {
            state->recorded.insert(state->recorded.end(), size, 0);
        }
        pa_stream_drop(stream);
    }
}

}  // namespace

SoundCapture::SoundCapture(std::unique_ptr<State> state) : state_(std::move(state)) {}

SoundCapture::~SoundCapture() = default;

std::unique_ptr<SoundCapture> SoundCapture::open(Failure& failure, std::string& why,
                                                 const std::function<bool()>& keepWaiting) {
    auto s = std::make_unique<State>();
    s->loop = pa_mainloop_new();
    if (s->loop != nullptr) s->context = pa_context_new(pa_mainloop_get_api(s->loop), "Quarn");
    if (s->context == nullptr) {
        failure = Failure::NoServer;
        why = "the sound client library could not start";
        return nullptr;
    }
    // Never start a sound server of our own: the user's is the one that plays.
    if (pa_context_connect(s->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        failure = Failure::NoServer;
        why = s->lastError();
        return nullptr;
    }
    // A step whose answer is late says so, whatever step it was: only an answer tells what the
    // server has or lacks.
    const auto answered = [&](const std::function<bool()>& done) {
        const State::Wait wait = s->runUntil(done, keepWaiting);
        if (wait == State::Wait::Late) {
            failure = Failure::NoAnswer;
            why = "the sound server did not answer";
        } else if (wait == State::Wait::Lost) {
            failure = Failure::NoServer;
            why = s->lastError();
        }
        return wait == State::Wait::Done;
    };
    if (!answered([&] { return pa_context_get_state(s->context) == PA_CONTEXT_READY; })) return nullptr;

    OutputQuery output;
    pa_operation_unref(pa_context_get_server_info(s->context, onServerInfo, &output));
    if (!answered([&] { return output.done; })) return nullptr;
    if (output.name.empty()) {
        failure = Failure::NoOutput;
        why = "the sound server names no default output";
        return nullptr;
    }
    const std::string outputName = output.name;
    output = OutputQuery{};
    pa_operation_unref(pa_context_get_sink_info_by_name(s->context, outputName.c_str(), onSinkInfo, &output));
    if (!answered([&] { return output.done; })) return nullptr;
    if (!output.found) {
        failure = Failure::NoOutput;
        why = "the default output \"" + outputName + "\" does not exist";
        return nullptr;
    }

    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    s->stream = pa_stream_new(s->context, "System sound for streaming", &spec, nullptr);
    if (s->stream == nullptr) {
        failure = Failure::NotTapped;
        why = s->lastError();
        return nullptr;
    }
    pa_stream_set_read_callback(s->stream, onReadable, s.get());
    // Pieces of 10 ms (1920 bytes), asked of the server as its latency.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(-1);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = 1920;
    if (pa_stream_connect_record(s->stream, "@DEFAULT_MONITOR@", &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        failure = Failure::NotTapped;
        why = s->lastError();
        return nullptr;
    }
    const auto settled = [&] {
        const pa_stream_state_t state = pa_stream_get_state(s->stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    if (!answered(settled)) return nullptr;
    if (pa_stream_get_state(s->stream) != PA_STREAM_READY) {
        failure = Failure::NotTapped;
        why = s->lastError();
        return nullptr;
    }
    return std::unique_ptr<SoundCapture>(new SoundCapture(std::move(s)));
}

bool SoundCapture::read(std::vector<uint8_t>& out, int timeoutMs) {
    State& s = *state_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (s.recorded.empty()) {
        if (pa_context_get_state(s.context) != PA_CONTEXT_READY || pa_stream_get_state(s.stream) != PA_STREAM_READY) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        if (!s.turn(static_cast<int>(left))) return false;
    }
    out.insert(out.end(), s.recorded.begin(), s.recorded.end());
    s.recorded.clear();
    return true;
}

}  // namespace qn::platform
