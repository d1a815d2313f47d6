/*
 * Runs the built-in web sign-in for Epic and GOG in a helper process, at most one window at a
 * time, and turns its reports into a code for the caller. openWebLogin starts the helper and a
 * background job that reads its reports and posts each to the UI thread. There handleReport drops
 * those of other windows and passes codes to deliver, which closes the window before calling back.
 * If the helper breaks down, the reason is kept, the paste window opens, and later calls are
 * refused with that reason. The shared state has no lock and belongs to the UI thread.
 */
#include "storefronts/ui/web_sign_in.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>

#include "app/ui/imgui_window.h"
#include "app/ui/messages.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/task_queue.h"
#include "foundation/text.h"
#include "platform/system_checks.h"
#include "platform/web_login.h"
#include "storefronts/ui/sign_in_state.h"
#include "storefronts/web_login_pages.h"

namespace qn::storefronts {
namespace {

struct WebLoginWindow {
    uint64_t serial = 0;  // which window a report belongs to: a closed window's reports are dropped
    int pid = 0;
    Storefront store = Storefront::Epic;
    std::function<void(const std::string&)> onCode;
    // Set once a code is queued, so further reports arriving before the window closes cannot queue
    // a second callback.
    bool delivered = false;
};

std::unique_ptr<WebLoginWindow> openWindow;
uint64_t lastSerial = 0;
// Once set, it makes openWebLogin refuse without starting a helper, until the reset for tests.
std::string failure;

void deliver(const std::string& code) {
    // An empty code means this report held none; the window stays open for the next one.
    if (!openWindow || openWindow->delivered || code.empty()) return;
    openWindow->delivered = true;
    // The callback is copied into the task because closeWebLogin destroys the window that owns it.
    // Closing first also lets the callback open another window.
    ui::postToMainThread([onCode = openWindow->onCode, code] {
        closeWebLogin();
        onCode(code);
    });
}

// The helper ended on its own: the reason, and the paste window in its place at once.
void helperEnded(const platform::WebLoginReport& report) {
    // Read before closing, which leaves openWindow null.
    const Storefront store = openWindow->store;
    closeWebLogin();
    if (report.status == 0 || report.status == 1) return;  // asked to end, or closed by the user
    failure = report.text.empty() ? helperEndText(report.status) : report.text;
    log("Web sign-in window unavailable: " + failure);
    const bool webKit = platform::webKitInstalled();
    ui::showMessage("The sign-in window is not available", webLoginStoppedText(failure, webKit));
    openPasteSignIn(store, webLoginUnusedText(failure, webKit));
}

}  // namespace

// Centres the page over the given window and leaves it unplaced if that has no size. With left 100
// and width 1000, a page 560 wide starts at 100 + 440 / 2 = 320. With top 50 and height 600, a
// page 760 high would start at -30, so 50 is used.
void placeOver(platform::WebLoginPage& page, const ui::WindowSpot& over) {
    if (over.width <= 0 || over.height <= 0) return;
    page.placed = true;
    page.left = over.left + (over.width - page.width) / 2;
    // Its title bar stays in sight on a window shorter than it.
    page.top = std::max(over.top, over.top + (over.height - page.height) / 2);
    page.owner = over.x11Window;
}

namespace {

// A reason as the end of a sentence.
std::string sentenceEnd(const std::string& reason) {
    return endsWith(reason, ".") ? reason : reason + ".";
}

// UI thread: what a report of the window with that serial means.
void handleReport(uint64_t serial, const platform::WebLoginReport& report) {
    QN_ASSERT(onUiThread(), "UI thread");
    if (!openWindow || openWindow->serial != serial) return;
    switch (report.kind) {
    case platform::WebLoginReport::Kind::Address:
        // GOG gives its code in the address it redirects to, so other pages visited on the way are
        // ignored.
        if (openWindow->store == Storefront::GOG && startsWith(report.text, gogSuccessPrefix())) {
            deliver(gogCodeFromAddress(report.text));
        }
        return;
    case platform::WebLoginReport::Kind::PageText:
        if (openWindow->store == Storefront::Epic) deliver(epicCodeFromPageText(report.text));
        return;
    case platform::WebLoginReport::Kind::Ended:
        helperEnded(report);
        return;
    }
}

}  // namespace

// On false, why holds the reason and onCode is never called. On true, onCode is called at most
// once, later, from the UI thread.
bool openWebLogin(Storefront store, std::function<void(const std::string& code)> onCode, std::string& why)
    QN_REQUIRES(uiThread) {
    QN_ASSERT(onUiThread(), "UI thread");
    const auto unused = [&why](const std::string& reason) {
        why = reason;
        return false;
    };
    if (!failure.empty()) return unused(failure);
    if (const std::string reason = platform::webLoginUnavailableReason(); !reason.empty()) {
        log("Web sign-in window not used: " + reason);
        return unused(reason);
    }
    closeWebLogin();
    const float scale = ui::windowState().dpiScale;
    platform::WebLoginPage page;
    page.store = storefrontKey(store);
    page.address = store == Storefront::Epic ? epicLoginUrl() : gogLoginUrl();
    page.redirect = store == Storefront::Epic ? epicRedirectMarker() : gogSuccessPrefix();
    page.title = std::string("Sign in to ") + storefrontDisplayName(store);
    page.width = static_cast<int>(560.0f * scale);
    page.height = static_cast<int>(760.0f * scale);
    page.dataFolder = joinPath(dataFolder(), "WebKit");
    placeOver(page, ui::windowSpot(ui::windowState().window));

    const uint64_t serial = ++lastSerial;
    std::string error;
    const platform::WebLoginHelper helper = platform::openWebLoginWindow(page, error);
    if (helper.pid == 0) {
        log("Web sign-in window could not start: " + error);
        return unused("the sign-in window could not start (" + error + ")");
    }
    // Reports may be posted before openWindow is set below. They cannot be handled too early,
    // because the queue runs on this same thread after the function returns.
    runAsync([serial, helper] {
        // At shutdown the window closes, which ends the reading.
        const CancelHook closing([pid = helper.pid] { platform::closeWebLoginWindow(pid); });
        platform::readWebLoginReports(helper, [serial](const platform::WebLoginReport& report) {
            ui::postToMainThread([serial, report] { handleReport(serial, report); });
        });
    });
    openWindow = std::make_unique<WebLoginWindow>(WebLoginWindow{serial, helper.pid, store, std::move(onCode), false});
    return true;
}

void closeWebLogin() {
    QN_ASSERT(onUiThread(), "UI thread");
    // Ownership is taken first, so the window already counts as closed when the helper is told to
    // end. With none open this does nothing.
    std::unique_ptr<WebLoginWindow> window = std::move(openWindow);
    if (window) platform::closeWebLoginWindow(window->pid);
}

bool webLoginOpen() {
    return openWindow != nullptr;
}

std::string webLoginFailure() {
    return failure;
}

// A negative status is a signal number with its sign turned: 3 gives "it ended with status 3", and
// minus SIGKILL gives "it was killed".
std::string helperEndText(int status) {
    if (status >= 0) return "it ended with status " + std::to_string(status);
    switch (-status) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT: return "it crashed";
    case SIGKILL: return "it was killed";
    case SIGTERM:
    case SIGINT:
    case SIGHUP: return "it was told to end";
    default: return "it ended on signal " + std::to_string(-status);
    }
}

std::string webLoginStoppedText(const std::string& reason, bool webKitInstalled) {
    const std::string way = webKitInstalled
                                ? "Use Open in Browser and paste the code."
                                : "Install WebKitGTK (libwebkit2gtk-4.1-0), or use Open in Browser and paste the code.";
    const std::string head = reason.empty() ? std::string("The sign-in window stopped.")
                                            : "The sign-in window stopped: " + sentenceEnd(reason);
    return head + "\n\n" + way;
}

// A missing WebKitGTK outranks the given reason, since installing it is what the user can act on.
std::string webLoginUnusedText(const std::string& reason, bool webKitInstalled) {
    if (!webKitInstalled) return "The built-in sign-in window needs WebKitGTK (libwebkit2gtk-4.1-0).";
    if (reason.empty()) return "The built-in sign-in window is not available.";
    return "The built-in sign-in window is not available: " + sentenceEnd(reason);
}

void resetWebLoginFailureForTesting() {
    failure.clear();
}

}  // namespace qn::storefronts
