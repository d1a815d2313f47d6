/*
 * Runs a guest session from a plain message loop and turns its outcome into an exit code. The
 * session's notices go into a locked queue, and the runner's thread takes them out in batches to
 * print status lines, count pictures and end the session. Status texts travel beside the notices
 * in a list with its own lock. After leaving, the last picture may be written as a PNG.
 */
#include "streaming/guest/headless.h"

#include <SDL.h>
#include <stb_image_write.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <utility>
#include <vector>

#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "platform/mutex.h"
#include "platform/signals.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/guest_log.h"
#include "streaming/guest/guest_settings.h"

namespace qn::guest {
namespace {

// The notices of the session's threads, waited for on the runner's thread as a window would.
struct Notices {
    Mutex lock;
    std::condition_variable arrived;
    std::deque<GuestMessage> queue QN_GUARDED_BY(lock);

    void post(GuestMessage message) QN_EXCLUDES(lock) {
        {
            MutexLock guard(lock);
            queue.push_back(message);
        }
        // Notified after the inner block has released the lock, so the woken thread does not at
        // once block on it.
        arrived.notify_one();
    }
    std::deque<GuestMessage> wait() QN_EXCLUDES(lock) {
        MutexLock guard(lock);
        // The time limit lets the loop look at the termination flag at least every 100 ms or so
        // while nothing arrives; the batch is then empty.
        guard.waitFor(arrived, std::chrono::milliseconds(100),
                      [this]() QN_REQUIRES(lock) { return !queue.empty(); });
        // Takes the whole batch and leaves an empty queue, so the notices are handled without
        // holding the lock.
        return std::exchange(queue, {});
    }
};

}  // namespace

bool savePicturePng(const uint8_t* bgra, int width, int height, const std::string& path) {
    if (!bgra || width <= 0 || height <= 0 || path.empty()) return false;
    std::vector<uint8_t> rgba(bgra, bgra + static_cast<size_t>(width) * height * 4);
    // Swaps bytes 0 and 2 of each pixel, as PNG wants red first: 10, 20, 30, 255 becomes 30, 20,
    // 10, 255.
    for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    std::string png;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    // The encoder hands its output over in pieces; they are gathered in memory so that the file
    // can be replaced in one step.
    if (stbi_write_png_to_func(append, &png, width, height, 4, rgba.data(), width * 4) == 0) return false;
    return writeFileAtomic(path, png);
}

int runHeadless(const HeadlessOptions& options, std::FILE* out) {
    assertUiThread();  // the runner's thread stands in for the window's
    startLog(options.writeLog);
    log("Quarn Linux guest started (headless)");
    const std::atomic<bool>& terminate = platform::catchTerminationRequests();
    // Controllers are read through SDL; without one the keyboard pad is idle and all-released
    // reports still go out.
    const bool controllers = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;

    Notices notices;
    int exitCode = 1;
    // Every status line in order: reading the current one when told would miss one that was
    // replaced before the notice was handled.
    Mutex statusesLock;
    std::vector<std::string> statuses;
    {
        // The inner scope destroys the app before SDL's controller subsystem is shut down, and
        // while the notices and statuses its callbacks refer to still exist.
        GuestApp app;
        app.statusSet = [&](const std::string& text) {
            MutexLock lock(statusesLock);
            statuses.push_back(text);
        };
        app.settings = loadSettings();
        app.postMessage = [&notices](GuestMessage message) { notices.post(message); };
        if (options.hostPorts) options.hostPorts(app);
        std::string printed;
        auto printStatus = [&] {
            std::vector<std::string> texts;
            {
                MutexLock lock(statusesLock);
                // Swapped out under the lock and printed after it, so slow output does not hold up
                // a thread that sets a status.
                texts.swap(statuses);
            }
            for (const std::string& text : texts) {
                // Drops repeats in a row only: A, A, B, A prints as A, B, A.
                if (text == printed) continue;
                printed = text;
                std::fprintf(out, "%s\n", text.c_str());
            }
            std::fflush(out);
        };

        app.start(options.joinText, options.seat >= 1 && options.seat <= 8 ? static_cast<int>(options.seat) : 0);
        int pictures = 0;
        // A join text refused at once leaves no session; the loop is skipped and the printStatus
        // after it tells why.
        bool done = !app.inSession();
        while (!done) {
            for (const GuestMessage message : notices.wait()) {
                if (message == GuestMessage::kStatusChanged) printStatus();
                // With frames at 0 the count is already 1 at the first comparison, so it does not
                // end the run.
                if (message == GuestMessage::kFrameReady && ++pictures == options.frames) {
                    app.leave();
                    done = true;
                }
                if (message == GuestMessage::kSessionEnded) {
                    app.sessionEnded();
                    done = done || !app.inSession();
                }
            }
            if (terminate && !done) {
                app.leave();
                done = true;
            }
        }
        app.leave();
        // Prints the texts whose notices the loop did not get to, including what leaving itself
        // set.
        printStatus();

        bool saved = true;
        if (!options.dumpFramePath.empty()) {
            MutexLock lock(app.frameLock);
            saved = savePicturePng(app.framePixels.data(), app.frameWidth, app.frameHeight, options.dumpFramePath);
            if (!saved) {
                std::fprintf(out, "%s\n",
                             app.framePixels.empty() ? "No picture arrived to save."
                                                     : ("Could not write " + options.dumpFramePath).c_str());
            }
        }
        exitCode = app.played && saved ? 0 : 1;
        app.postMessage = nullptr;
    }
    if (controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    return exitCode;
}

}  // namespace qn::guest
