#pragma once
// The web sign-in window of the Epic Games and GOG sign-ins: the helper program quarn-weblogin,
// installed beside Quarn, shows the store's sign-in page in a sandboxed WebKitGTK view, so GTK
// never runs inside Quarn's own window loop. It reports the addresses and pages the sign-in may
// end on; what they mean is the caller's business. One helper runs per window; the caller ends it.
#include <functional>
#include <string>

namespace qn::platform {

// What the window shows and watches for.
struct WebLoginPage {
    std::string store;       // "epic" or "gog"
    std::string address;     // the sign-in page (http or https)
    std::string redirect;    // GOG: the start of the address whose navigation is reported instead
                             // of loaded; Epic: the text of the address whose page text is reported
    std::string title;
    int width = 0;           // pixels
    int height = 0;
    std::string dataFolder;  // the web view's cookies and caches; created readable by the user only
    // Where its outer corner goes on the screen (placed false: where the desktop puts it), and the
    // X11 window it opens over and stays with (0 for none).
    bool placed = false;
    int left = 0;
    int top = 0;
    unsigned long owner = 0;
};

// One report of a running helper. Address and PageText may come several times; Ended comes last.
struct WebLoginReport {
    enum class Kind { Address, PageText, Ended };
    Kind kind = Kind::Ended;
    std::string text;  // the address, the page's text, or for Ended why it could not run
    // Ended: 0 asked to end, 1 closed by the user, 2 the web view cannot run here (text says why);
    // any other value: it failed some other way.
    int status = 0;
};
using WebLoginListener = std::function<void(const WebLoginReport& report)>;

// quarn-weblogin in the running program's folder.
std::string webLoginHelperPath();
// Tests start the helper from the build folder.
void setWebLoginHelperPathForTesting(const std::string& path);

// Why no window can be tried on this desktop (the helper is missing, no display is set); "" when
// it can.
std::string webLoginUnavailableReason();

// A started helper: its pid and the read end of its reports.
struct WebLoginHelper {
    int pid = 0;
    int reports = -1;
};

// Starts the helper; pid 0, with the reason in `why`, when it could not be started. Its reports
// wait in the pipe until readWebLoginReports reads them.
WebLoginHelper openWebLoginWindow(const WebLoginPage& page, std::string& why);
// Hands each report of the helper to the listener, in order, until the helper has ended (Ended
// comes last); then closes the reports' end and collects the helper. Blocks that long, so it
// belongs on a background job; closeWebLoginWindow ends it early.
void readWebLoginReports(WebLoginHelper helper, const WebLoginListener& listener);
// Asks the helper with that pid to end, if it still runs; its listener then gets Ended. Any thread.
void closeWebLoginWindow(int pid);
// Helpers started and not yet ended.
int runningWebLoginWindows();

}  // namespace qn::platform
