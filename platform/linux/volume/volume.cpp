/*
 * Moves the default output's volume one step up or down through the PulseAudio client library. The
 * library is asynchronous, so each request hands over a callback that fills a shared SinkQuery,
 * and the session then turns the main loop until that record shows an answer. The order is fixed:
 * connect, ask for the default sink's name, read its volume by that name, then write the changed
 * volume back. The first step that fails ends the call with a reason in the caller's string.
 */
#include "platform/volume.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>

// A short-lived connection to the sound server per step: a volume press is rare and the
// connection takes a few milliseconds.
namespace qn::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Owns the loop and the context. The context uses the loop's API, so it is created after the loop
// and released before it.
class PulseSession {
public:
    PulseSession() {
        loop_ = pa_mainloop_new();
        if (loop_ != nullptr) context_ = pa_context_new(pa_mainloop_get_api(loop_), "Quarn");
    }
    ~PulseSession() {
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_ != nullptr) pa_mainloop_free(loop_);
    }
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    pa_context* context() const { return context_; }

    // Runs the loop until done() or two seconds have passed.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            // The poll sleeps at most 100000 microseconds, so the deadline is checked about ten
            // times a second even when the server stays silent.
            if (pa_mainloop_prepare(loop_, 100000) < 0 || pa_mainloop_poll(loop_) < 0 ||
                pa_mainloop_dispatch(loop_) < 0) {
                return false;
            }
        }
        return true;
    }

    bool connect(std::string& error) {
        // Also covers a loop that could not be made, since the context is created only when there
        // is one; runUntil therefore never sees a null loop.
        if (context_ == nullptr) {
            error = "the sound server library could not start";
            return false;
        }
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            error = std::string("no sound server: ") + pa_strerror(pa_context_errno(context_));
            return false;
        }
        // A failed or ended context stops the wait too, so a refusal is reported at once and not
        // after two seconds. That is why the state is checked again below.
        bool ready = runUntil([this] {
            pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) {
            error = "the sound server did not answer";
            return false;
        }
        return true;
    }

private:
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

struct SinkQuery {
    bool done = false;
    bool found = false;
    std::string defaultSink;
    pa_cvolume volume{};
    // -1 until the server replies, then 0 for refused or positive for done.
    int success = -1;
};

}  // namespace

bool stepOutputVolume(int direction, std::string& why) {
    PulseSession session;
    if (!session.connect(why)) return false;
    pa_context* context = session.context();

    SinkQuery query;
    pa_operation* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* q = static_cast<SinkQuery*>(data);
            // The info belongs to the library and lasts only for the callback, so the name is
            // copied.
            if (info != nullptr && info->default_sink_name != nullptr) q->defaultSink = info->default_sink_name;
            q->done = true;
        },
        &query);
    if (op == nullptr || !session.runUntil([&] { return query.done; }) || query.defaultSink.empty()) {
        if (op != nullptr) pa_operation_unref(op);
        why = "the sound server has no default output";
        return false;
    }
    pa_operation_unref(op);

    // Still true from the first request; left so, the next wait would return before the sink had
    // been read.
    query.done = false;
    op = pa_context_get_sink_info_by_name(
        context, query.defaultSink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* q = static_cast<SinkQuery*>(data);
            // The callback runs once with the sink and again with a non-zero eol, negative on
            // failure. Only that last call ends the wait, and found tells the two outcomes apart.
            if (eol != 0) {
                q->done = true;
                return;
            }
            if (info != nullptr) {
                q->volume = info->volume;
                q->found = true;
            }
        },
        &query);
    if (op == nullptr || !session.runUntil([&] { return query.done; }) || !query.found) {
        if (op != nullptr) pa_operation_unref(op);
        why = "the default output could not be read";
        return false;
    }
    pa_operation_unref(op);

    // Five percent of full volume: 65536 / 20 = 3276. Going up stops at PA_VOLUME_NORM, so 98
    // percent becomes 100, not 103. A direction of zero lowers.
    const pa_volume_t step = PA_VOLUME_NORM / 20;
    if (direction > 0) {
        pa_cvolume_inc_clamp(&query.volume, step, PA_VOLUME_NORM);
    } else {
        pa_cvolume_dec(&query.volume, step);
    }
    op = pa_context_set_sink_volume_by_name(
        context, query.defaultSink.c_str(), &query.volume,
        [](pa_context*, int success, void* data) { static_cast<SinkQuery*>(data)->success = success; }, &query);
    if (op == nullptr || !session.runUntil([&] { return query.success >= 0; }) || query.success == 0) {
        if (op != nullptr) pa_operation_unref(op);
        why = "the sound server refused the new volume";
        return false;
    }
    pa_operation_unref(op);
    return true;
}

}  // namespace qn::platform
