// The built-in web sign-in window with the real helper program on the test X server: WebKit loads
// loopback pages that end the way the Epic and GOG sign-ins end, in its own sandbox. A helper that
// cannot run here fails these tests with its reason.
#include "storefronts/ui/web_sign_in.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stb_image_write.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

#include "app/ui/messages.h"
#include "foundation/task_queue.h"
#include "platform/remote_input.h"
#include "platform/system_checks.h"
#include "platform/web_login.h"
#include "storefronts/accounts.h"
#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_accounts.h"
#include "storefronts/ui/sign_in_state.h"
#include "storefronts/ui/storefront_windows.h"
#include "testing/eventually.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "testing/test_servers.h"
#include "testing/ui/headless_ui.h"
#include "testing/ui/test_window.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace qn::storefronts {
namespace {

// A sign-in page to look at: a heading, two fields and a large blue button.
constexpr const char* kSignInPage = R"(<!doctype html><html><body style="font-family:sans-serif;margin:32px">
<h1>Sign in</h1><p><input placeholder="Email" style="width:300px;font-size:20px"></p>
<p><input type="password" placeholder="Password" style="width:300px;font-size:20px"></p>
<div style="background:rgb(30,90,220);color:white;width:300px;height:60px;font-size:24px;text-align:center;
line-height:60px">Log in</div></body></html>)";

// An X server of these tests' own, on a display number no other server of the machine uses. The
// sandboxed page process reaches the display only through the server's socket file, and X servers
// started with -displayfd in other network namespaces all take display 0, and its socket file with it.
class OwnXServer {
public:
    OwnXServer() {
        for (int attempt = 0; attempt < 40 && display_.empty(); ++attempt) {
            const int number = 400 + (static_cast<int>(getpid()) * 7 + attempt * 131) % 3000;
            const std::string name = ":" + std::to_string(number);
            struct stat facts {};
            if (stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &facts) == 0 ||
                stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &facts) == 0) {
                continue;
            }
            std::vector<std::string> words = test::xServerCommand(1280, 1024, {name});
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (failed != 0) return;
            // Ready once it takes connections; gone at once when another server took the number.
            for (int wait = 0; wait < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++wait) {
                if (Display* display = XOpenDisplay(name.c_str())) {
                    XCloseDisplay(display);
                    display_ = name;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (display_.empty()) stop();
        }
    }
    ~OwnXServer() { stop(); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    const std::string& display() const { return display_; }

private:
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

// The helper's top-level window on the X server, found by its title.
class HelperWindow {
public:
    HelperWindow() : display_(XOpenDisplay(nullptr)) {
        // A window that goes away while it is looked at (a helper that was just closed) is no error.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~HelperWindow() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    HelperWindow(const HelperWindow&) = delete;
    HelperWindow& operator=(const HelperWindow&) = delete;

    bool connected() const { return display_ != nullptr; }

    std::optional<Window> find(const std::string& title) {
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            char* name = nullptr;
            if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
                XFetchName(display_, children[i], &name) && name != nullptr) {
                if (title == name) found = children[i];
            }
            if (name != nullptr) XFree(name);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    // The window's pixels as the screen shows them (XGetImage of the root), RGBA.
    std::vector<unsigned char> pixels(Window window, int& width, int& height) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        width = attributes.width;
        height = attributes.height;
        std::vector<unsigned char> rgba;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr) return rgba;
        rgba.reserve(static_cast<size_t>(width * height * 4));
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                rgba.push_back(static_cast<unsigned char>((pixel & image->red_mask) >> 16));
                rgba.push_back(static_cast<unsigned char>((pixel & image->green_mask) >> 8));
                rgba.push_back(static_cast<unsigned char>(pixel & image->blue_mask));
                rgba.push_back(255);
            }
        }
        XDestroyImage(image);
        return rgba;
    }

    // The window's top left corner on the screen.
    std::pair<int, int> place(Window window) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y};
    }

    // Gives the window the keyboard, as a click on it would.
    void focus(Window window) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    // What the window manager would send for the title bar's close button.
    void close(Window window) {
        Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
        Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    Display* display_;
};

class WebSignIn : public test::StoreAccountsTest {
protected:
    void SetUp() override {
        StoreAccountsTest::SetUp();
        ASSERT_FALSE(xServer.display().empty()) << "no X server of the test's own (Xvfb) could start";
        platform::setWebLoginHelperPathForTesting(QUARN_WEBLOGIN_HELPER);
        resetWebLoginFailureForTesting();
        ui::runMainThreadTasks();
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Ok);
        configureClient(Storefront::GOG, "gog-client", "gog-secret");
        configureClient(Storefront::Epic, "epic-client", "epic-secret");
    }
    void TearDown() override {
        closeWebLogin();
        EXPECT_TRUE(test::eventually([] { return platform::runningWebLoginWindows() == 0; }))
            << "every helper ends when it is closed";
        ui::runMainThreadTasks();
        resetWebLoginFailureForTesting();
        platform::setWebLoginHelperPathForTesting("");
        pasteSignInPopup() = PasteSignInPopup{};
        StoreAccountsTest::TearDown();
    }

    // Runs the UI thread's tasks until the condition holds or the window failed; false after 60 s.
    bool until(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            ui::runMainThreadTasks();
            if (condition()) return true;
            if (!webLoginFailure().empty()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // What the screen showed when a wait failed, to tell a page that never came from one that did.
    std::string failurePicture(const char* title) {
        HelperWindow x;
        std::optional<Window> window = x.connected() ? x.find(title) : std::nullopt;
        if (!window) return "no helper window on the screen";
        int width = 0, height = 0;
        std::vector<unsigned char> rgba = x.pixels(*window, width, height);
        const std::string picture = test::artifactPath(std::string("web_sign_in_failure_") + title + ".png");
        stbi_write_png(picture.c_str(), width, height, 4, rgba.data(), width * 4);
        return "the helper's window is in " + picture;
    }

    bool seen(const std::string& path) {
        for (const test::SeenRequest& request : web.seen()) {
            if (request.path == path) return true;
        }
        return false;
    }

    test::FakeStoreServer web;
    test::ScopedEnvironment gogAuth = web.serve("gog_auth");
    test::ScopedEnvironment gogEmbed = web.serve("gog_embed");
    test::ScopedEnvironment epicAccount = web.serve("epic_account");
    OwnXServer xServer;
    test::ScopedEnvironment display{"DISPLAY", xServer.display()};
    test::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", ""};
    std::vector<std::string> codes;
    std::function<void(const std::string&)> onCode = [this](const std::string& code) {
        EXPECT_FALSE(webLoginOpen()) << "the window is gone before its code is handed over";
        codes.push_back(code);
    };
};

TEST_F(WebSignIn, GogCodeIsTakenFromTheCancelledRedirect) {
    web.route("GET", "/auth", [this](const httplib::Request& request, httplib::Response& response) {
        EXPECT_EQ(request.get_param_value("client_id"), "gog-client");
        EXPECT_EQ(request.get_param_value("redirect_uri"), web.url("/on_login_success?origin=client"));
        response.set_redirect(web.url("/on_login_success?origin=client&code=AB&user=1"));
    });
    web.reply("GET", "/on_login_success", 200, "the redirect must never be loaded", "text/plain");
    std::string why;
    ASSERT_TRUE(openWebLogin(Storefront::GOG, onCode, why)) << webLoginFailure();
    ASSERT_TRUE(until([&] { return !codes.empty(); }))
        << "the helper: " << webLoginFailure() << "; " << failurePicture("Sign in to GOG");
    EXPECT_EQ(codes, std::vector<std::string>{"AB"});
    EXPECT_FALSE(webLoginOpen());
    EXPECT_TRUE(seen("/auth"));
    EXPECT_FALSE(seen("/on_login_success")) << "the navigation was cancelled before it left";
}

TEST_F(WebSignIn, EpicCodeIsReadFromTheRedirectPage) {
    web.route("GET", "/id/login", [this](const httplib::Request& request, httplib::Response& response) {
        EXPECT_EQ(request.get_param_value("redirectUrl"),
                  web.url("/id/api/redirect?clientId=epic-client&responseType=code"));
        response.set_redirect(request.get_param_value("redirectUrl"));
    });
    web.reply("GET", "/id/api/redirect", 200,
              R"({"warning":"Do not share this code","redirectUrl":"https://x","authorizationCode":"e9c0de","sid":null})");
    std::string why;
    ASSERT_TRUE(openWebLogin(Storefront::Epic, onCode, why)) << webLoginFailure();
    ASSERT_TRUE(until([&] { return !codes.empty(); }))
        << "the helper: " << webLoginFailure() << "; " << failurePicture("Sign in to Epic Games");
    EXPECT_EQ(codes, std::vector<std::string>{"e9c0de"});
}

// Found: the web sign-in window opened at the screen's corner (0,0), away from Quarn's window. It
// opens centred over Quarn's window, and on a window shorter than it its title bar stays at that
// window's top.
TEST_F(WebSignIn, TheWindowOpensOverQuarnsWindow) {
    web.reply("GET", "/auth", 200, kSignInPage, "text/html");
    platform::WebLoginPage page;
    page.store = "gog";
    page.address = web.url("/auth");
    page.redirect = web.url("/on_login_success");
    page.title = "Sign in over Quarn";
    page.width = 560;
    page.height = 400;
    const test::TempDir folder("quarn-weblogin-place");
    page.dataFolder = folder.file("WebKit");
    placeOver(page, ui::WindowSpot{200, 100, 1000, 700, 0});
    EXPECT_EQ(std::make_pair(page.left, page.top), std::make_pair(420, 250));
    std::string why;
    const platform::WebLoginHelper helper = platform::openWebLoginWindow(page, why);
    ASSERT_NE(helper.pid, 0) << why;
    HelperWindow x;
    std::optional<Window> window;
    EXPECT_TRUE(test::eventually([&] { return (window = x.find(page.title)).has_value(); }))
        << "the helper showed no window";
    if (window) {
        EXPECT_EQ(x.place(*window), std::make_pair(420, 250));
    }
    platform::closeWebLoginWindow(helper.pid);
    platform::readWebLoginReports(helper, [](const platform::WebLoginReport&) {});

    platform::WebLoginPage tall = page;
    tall.height = 800;
    placeOver(tall, ui::WindowSpot{0, 100, 1000, 500, 0});
    EXPECT_EQ(std::make_pair(tall.left, tall.top), std::make_pair(220, 100));
}

// Closed by the title bar's close button, or by Escape for a keyboard that cannot reach that
// button: the window goes, no code is handed over and nothing is reported as a failure.
TEST_F(WebSignIn, ClosingTheWindowGivesNoCode) {
    web.reply("GET", "/auth", 200, kSignInPage, "text/html");
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "the close button");
        std::string why;
        ASSERT_TRUE(openWebLogin(Storefront::GOG, onCode, why)) << webLoginFailure();
        // A second window replaces the first, whose handler is never called.
        ASSERT_TRUE(openWebLogin(Storefront::GOG, onCode, why)) << webLoginFailure();

        HelperWindow x;
        ASSERT_TRUE(x.connected());
        std::optional<Window> window;
        const std::string picture = test::artifactPath("web_sign_in_window.png");
        int width = 0, height = 0;
        std::vector<unsigned char> rgba;
        const auto blue = [](const unsigned char* p) { return p[0] < 60 && p[1] > 70 && p[1] < 110 && p[2] > 200; };
        const auto blueCount = [&] {
            size_t n = 0;
            for (size_t i = 0; i + 3 < rgba.size(); i += 4) n += blue(&rgba[i]) ? 1 : 0;
            return n;
        };
        // The page is drawn once the button's blue shows.
        ASSERT_TRUE(until([&] {
            window = x.find("Sign in to GOG");
            if (!window) return false;
            rgba = x.pixels(*window, width, height);
            return blueCount() > 10000;
        })) << "the helper: " << webLoginFailure();
        EXPECT_EQ(width, 560) << "560 by 760 at the main window's scale 1";
        EXPECT_EQ(height, 760);
        ASSERT_NE(stbi_write_png(picture.c_str(), width, height, 4, rgba.data(), width * 4), 0) << picture;

        if (byEscape) {
            x.focus(*window);
            ASSERT_TRUE(platform::pressVirtualKey(27, true, why)) << why;
            ASSERT_TRUE(platform::pressVirtualKey(27, false, why)) << why;
        } else {
            x.close(*window);
        }
        ASSERT_TRUE(until([] { return !webLoginOpen(); }));
        EXPECT_TRUE(codes.empty());
        EXPECT_TRUE(ui::queuedMessages().empty()) << "closing is no failure";
        EXPECT_EQ(webLoginFailure(), "");
    }
}

// As a user met it: the helper stops (here: the display it was given is gone) with WebKitGTK
// installed. The message names the real reason without asking for WebKitGTK, and the paste window
// with its "Open in Browser" is there at once.
TEST_F(WebSignIn, AHelperThatStopsSaysWhyAndOpensThePasteWindow) {
    ASSERT_TRUE(platform::webKitInstalled()) << "the helper was built on WebKitGTK";
    {
        test::ScopedEnvironment noDisplay("DISPLAY", "");
        std::string why;
        EXPECT_FALSE(openWebLogin(Storefront::GOG, onCode, why)) << "nowhere to show it";
        EXPECT_EQ(why, "there is no display to show the sign-in window on");
    }
    test::ScopedEnvironment missingDisplay("DISPLAY", ":987");
    std::string why;
    ASSERT_TRUE(openWebLogin(Storefront::GOG, onCode, why)) << why;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (webLoginOpen() && std::chrono::steady_clock::now() < deadline) {
        ui::runMainThreadTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(webLoginOpen());
    EXPECT_EQ(webLoginFailure(), "no display to show the window on");
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    EXPECT_EQ(ui::queuedMessages().front().title, "The sign-in window is not available");
    EXPECT_EQ(ui::queuedMessages().front().body,
              "The sign-in window stopped: no display to show the window on.\n\n"
              "Use Open in Browser and paste the code.");
    ASSERT_TRUE(pasteSignInPopup().open);
    EXPECT_EQ(pasteSignInPopup().store, Storefront::GOG);
    test::HeadlessUi ui([] { drawStorefrontWindows(); });
    const std::string shown = ui.frame();
    EXPECT_NE(shown.find("The built-in sign-in window is not available: no display to show the window on. Sign in "
                         "in your browser instead"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Open in Browser"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("WebKitGTK"), std::string::npos) << shown;

    pasteSignInPopup() = PasteSignInPopup{};
    startWebLogin(Storefront::GOG);
    EXPECT_TRUE(pasteSignInPopup().open) << "the next sign-in goes through the paste window";
    EXPECT_EQ(pasteSignInPopup().why,
              "The built-in sign-in window is not available: no display to show the window on.");
    EXPECT_TRUE(codes.empty());
}

// WebKitGTK is suggested only where it is missing; otherwise the reason stands alone.
TEST(WebSignInTexts, TheInstallHintOnlyWhereWebKitIsMissing) {
    struct Case {
        std::string reason;
        bool webKit;
        std::string stopped;
        std::string unused;
    };
    const Case cases[] = {
        {"the web page process ended unexpectedly", true,
         "The sign-in window stopped: the web page process ended unexpectedly.\n\nUse Open in Browser and paste the "
         "code.",
         "The built-in sign-in window is not available: the web page process ended unexpectedly."},
        {"it ended with status 127", false,
         "The sign-in window stopped: it ended with status 127.\n\nInstall WebKitGTK "
         "(libwebkit2gtk-4.1-0), or use Open in Browser and paste the code.",
         "The built-in sign-in window needs WebKitGTK (libwebkit2gtk-4.1-0)."},
        {"no display.", true, "The sign-in window stopped: no display.\n\nUse Open in Browser and paste the code.",
         "The built-in sign-in window is not available: no display."},
        {"", true, "The sign-in window stopped.\n\nUse Open in Browser and paste the code.",
         "The built-in sign-in window is not available."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(webLoginStoppedText(c.reason, c.webKit), c.stopped);
        EXPECT_EQ(webLoginUnusedText(c.reason, c.webKit), c.unused);
    }
}

// Found: "The sign-in window stopped: the sign-in window stopped unexpectedly (signal 9)." The
// window is named once, and how its program ended is said in words.
TEST(WebSignInTexts, HowTheWindowsProgramEndedIsSaidOnceInWords) {
    struct Case {
        int status;
        const char* said;
    };
    const Case cases[] = {{-SIGKILL, "The sign-in window stopped: it was killed."},
                          {-SIGSEGV, "The sign-in window stopped: it crashed."},
                          {-SIGTERM, "The sign-in window stopped: it was told to end."},
                          {-SIGUSR1, "The sign-in window stopped: it ended on signal 10."},
                          {3, "The sign-in window stopped: it ended with status 3."}};
    for (const Case& c : cases) {
        const std::string text = webLoginStoppedText(helperEndText(c.status), true);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.said);
    }
}

}  // namespace
}  // namespace qn::storefronts
