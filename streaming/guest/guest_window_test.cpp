// The guest's window on the test X server: what it shows in each state (pictures kept among the
// build's artifacts), and what clicks and keys do.
#include "streaming/guest/guest_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "streaming/guest/test_support/fake_relay.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/http_client.h"
#include "streaming/guest/invite_line.h"
#include "streaming/guest/guest_settings.h"
#include "streaming/guest/settings_window.h"
#include "streaming/guest/test_support/test_clock.h"
#include "streaming/guest/window_paint.h"
#include "streaming/guest/window_texts.h"
#include "streaming/host/host.h"
#include "streaming/host/host_record.h"
#include "streaming/host/running_host.h"
#include "streaming/net/input_messages.h"
#include "streaming/net/pad_report.h"
#include "streaming/net/video_messages.h"
#include "testing/eventually.h"
#include "testing/lan_machine.h"
#include "testing/ui/test_window.h"

namespace qn::guest {
namespace {

// The guest window opened in this process; the app's clock is in the test's hand and its sound
// goes nowhere.
class GuestWindowRig {
public:
    explicit GuestWindowRig(double scale = 1.0) {
        if (std::getenv("DISPLAY") == nullptr) {
            why = "no X server (DISPLAY is not set)";
            return;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            why = SDL_GetError();
            return;
        }
        video_ = true;
        app.clock = time.clock();
        app.audioOutput = [](int, int, platform::AudioFill, std::string&) {
            return std::make_unique<platform::AudioStream>();
        };
        ready = openGuestWindow(window, app, scale, why);
    }
    ~GuestWindowRig() {
        if (ready) closeGuestWindow(window, app);
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The events so far, then one frame (kept as a picture among the artifacts when named).
    void frame(const std::function<void()>& input = nullptr, const std::string& picture = "") {
        SDL_Event event;
        while (SDL_PollEvent(&event)) handleGuestEvent(window, app, event);
        EXPECT_TRUE(drawGuestFrame(window, app, picture.empty() ? "" : test::artifactPath(picture), input));
    }
    std::string picture(const std::string& name) {
        frame();  // ImGui places windows that just appeared on their second frame
        frame(nullptr, name);
        return test::artifactPath(name);
    }
    GuestLayout layout() const {
        return layoutGuestWindow(window.scale, static_cast<int>(ImGui::GetIO().DisplaySize.x),
                                 static_cast<int>(std::lround(window.fonts.body->FontSize)));
    }
    // The mouse onto the middle of r, pressed, and released there. Input is set as the backends
    // would set it; focus changes of other programs' windows on the shared test display are not
    // this window's and are ignored.
    void click(const Rect& r) {
        const ImVec2 at((r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f);
        for (const bool down : {false, true, false}) {
            frame([&] {
                ImGuiIO& io = ImGui::GetIO();
                io.AppFocusLost = false;
                io.MousePos = at;
                io.MouseDown[0] = down;
            });
        }
    }
    // A key pressed for a frame, then released.
    void key(SDL_Scancode code) {
        for (const bool down : {true, false}) {
            frame([&] {
                ImGuiIO& io = ImGui::GetIO();
                io.AppFocusLost = false;
                io.KeysDown[code] = down;
            });
        }
    }
    // A key pressed and let go before the window's next frame, as a quick tap arrives. The two
    // events go straight to the window and its frames are drawn without polling: a focus change of
    // another program's window on the shared test display is not this window's, and polled in
    // between it would drop the waiting keys.
    void tap(SDL_Scancode code) {
        frame();
        for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event event{};
            event.type = type;
            event.key.windowID = SDL_GetWindowID(window.window);
            event.key.keysym.scancode = code;
            handleGuestEvent(window, app, event);
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(drawGuestFrame(window, app, "", [] { ImGui::GetIO().AppFocusLost = false; }));
        }
    }
    // Frames until the condition holds (false after 20 s): the session's threads change the app,
    // then post a notice, which is waited for between frames as the window's own loop does.
    bool framesUntil(const std::function<bool()>& condition) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        for (;;) {
            frame();
            if (condition()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, static_cast<int>(left.count())) != 0) handleGuestEvent(window, app, event);
        }
    }

    test::StepClock time;
    GuestApp app;
    GuestWindow window;
    bool ready = false;
    std::string why;

private:
    bool video_ = false;
};

// The pixel at (x, y) of a PNG as 0xRRGGBB; 0xFFFFFFFF when the file cannot be read.
uint32_t pixelAt(const std::string& png, int x, int y) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    if (pixels == nullptr || x >= width || y >= height) {
        stbi_image_free(pixels);
        return 0xFFFFFFFF;
    }
    const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
    const uint32_t rgb = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    stbi_image_free(pixels);
    return rgb;
}

// A sum over a rectangle of a PNG, to tell whether two pictures show the same there.
uint64_t regionSum(const std::string& png, const Rect& r) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
    uint64_t sum = 0;
    for (int y = std::max(r.top, 0); pixels && y < std::min(r.bottom, height); ++y) {
        for (int x = std::max(r.left, 0); x < std::min(r.right, width); ++x) {
            const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 3;
            sum = sum * 31 + p[0] + p[1] * 7 + p[2] * 13;
        }
    }
    stbi_image_free(pixels);
    return sum;
}

// Channels within a few steps of each other (anti-aliasing and blending round differently).
bool near(uint32_t a, uint32_t b, int tolerance = 6) {
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

Rect middleOf(const Rect& r, int size) {
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    return {x - size, y - size, x + size, y + size};
}

#define NEED_WINDOW(rig) \
    if (!(rig).ready) GTEST_SKIP() << (rig).why

TEST(GuestWindow, IdleItShowsTheBarThePlaceholderAndTheStartText) {
    GuestWindowRig rig;
    NEED_WINDOW(rig);
    rig.window.seatIndex = 3;
    const std::string png = rig.picture("guest-idle.png");
    const GuestLayout l = rig.layout();
    const Rect join = l.joinButton;
    EXPECT_TRUE(near(pixelAt(png, join.left + 12, (join.top + join.bottom) / 2), colour::kBlue));
    EXPECT_TRUE(near(pixelAt(png, 5, 5), colour::kTitleBar));
    EXPECT_TRUE(near(pixelAt(png, 5, l.header + 40), colour::kBackground));
    EXPECT_TRUE(near(pixelAt(png, (l.statusDot.left + l.statusDot.right) / 2, (l.statusDot.top + l.statusDot.bottom) / 2),
                     colour::kDim, 20));
    EXPECT_EQ(rig.app.statusText(), kGuestStartText);
    int minimumWidth = 0, minimumHeight = 0;
    SDL_GetWindowMinimumSize(rig.window.window, &minimumWidth, &minimumHeight);
    EXPECT_EQ(minimumWidth, 1030);
    EXPECT_EQ(minimumHeight, 540);
}

TEST(GuestWindow, LargerScaleDrawsTheSameWindowLarger) {
    GuestWindowRig rig(1.5);
    NEED_WINDOW(rig);
    const std::string png = rig.picture("guest-idle-1.5.png");
    const GuestLayout l = rig.layout();
    EXPECT_EQ(l.header, 258);
    int minimumWidth = 0, minimumHeight = 0;
    SDL_GetWindowMinimumSize(rig.window.window, &minimumWidth, &minimumHeight);
    EXPECT_EQ(minimumWidth, 1545);
    EXPECT_EQ(minimumHeight, 810);
    EXPECT_TRUE(near(pixelAt(png, l.joinButton.left + 18, (l.joinButton.top + l.joinButton.bottom) / 2), colour::kBlue));
}

TEST(GuestWindow, KeysFlipThePictureAndEnterJoinsOnlyOutsideAndInsideTheBoxAsTheyShould) {
    GuestWindowRig rig;
    NEED_WINDOW(rig);
    rig.frame();
    rig.key(SDL_SCANCODE_I);
    EXPECT_TRUE(rig.app.flipPicture);
    EXPECT_EQ(rig.app.statusText(), "Picture flipped.");
    rig.key(SDL_SCANCODE_I);
    EXPECT_FALSE(rig.app.flipPicture);
    EXPECT_EQ(rig.app.statusText(), "Picture flip off.");
    rig.key(SDL_SCANCODE_ESCAPE);  // idle: nothing to leave
    EXPECT_EQ(rig.app.statusText(), "Picture flip off.");
    EXPECT_FALSE(rig.app.inSession());

    // While typing in the box the keys are the box's; Enter joins.
    rig.click(rig.layout().addressBox);
    EXPECT_TRUE(rig.window.addressActive);
    rig.key(SDL_SCANCODE_I);
    EXPECT_FALSE(rig.app.flipPicture);
    rig.key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(rig.app.statusText(), kEmptyAddressText);

    // The game's keys never press the window's buttons.
    rig.window.address = "QUARN1 ABCD23 http://127.0.0.1:9";
    rig.click(middleOf({0, 400, 1280, 800}, 4));
    for (const SDL_Scancode key : {SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE,
                                   SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN}) {
        rig.key(key);
    }
    EXPECT_FALSE(rig.app.inSession());
    EXPECT_EQ(rig.app.statusText(), kEmptyAddressText);

    // Pasted line breaks become blanks.
    SDL_SetClipboardText("QUARN1 ABCD23\r\nhttps://x\ty");
    ImGuiIO& io = ImGui::GetIO();
    EXPECT_STREQ(io.GetClipboardTextFn(io.ClipboardUserData), "QUARN1 ABCD23  https://x y");
}

TEST(GuestWindow, HiddenAddressesShowAsDotsUntilThePlayerClicksIntoTheBox) {
    GuestWindowRig rig;
    NEED_WINDOW(rig);
    rig.window.address = "192.168.1.20";
    rig.app.hostAddress = "192.168.1.20";
    rig.app.setStatus("Could not connect to 192.168.1.20 on port 28765");
    const std::string shown = rig.picture("guest-shown-address.png");
    const GuestLayout l = rig.layout();
    rig.app.settings.hideAddresses = true;
    const std::string hidden = rig.picture("guest-hidden-address.png");
    EXPECT_NE(rig.window.fonts.body->FindGlyphNoFallback(0x25CF), nullptr);  // the box's dot
    EXPECT_NE(rig.window.fonts.body->FindGlyphNoFallback(0x2022), nullptr);  // the status line's bullet
    EXPECT_NE(regionSum(shown, l.addressBox), regionSum(hidden, l.addressBox));
    EXPECT_NE(regionSum(shown, l.statusLine), regionSum(hidden, l.statusLine));

    rig.click(l.addressBox);
    rig.frame();
    rig.frame();
    EXPECT_TRUE(rig.window.addressActive);
    const std::string typing = rig.picture("guest-typing-address.png");
    EXPECT_NE(regionSum(typing, l.addressBox), regionSum(hidden, l.addressBox));
    EXPECT_EQ(rig.window.address, "192.168.1.20");  // the text itself never changes
    EXPECT_EQ(regionSum(typing, l.statusLine), regionSum(hidden, l.statusLine));  // the status line stays masked

    rig.click(middleOf({0, 400, 1280, 800}, 4));  // elsewhere: hidden again
    EXPECT_FALSE(rig.window.addressActive);
    EXPECT_EQ(regionSum(rig.picture("guest-hidden-again.png"), l.addressBox), regionSum(hidden, l.addressBox));
}

TEST(GuestWindow, TheSettingsWindowOpensInsideTheWindowAndSavesEachChange) {
    GuestWindowRig rig;
    NEED_WINDOW(rig);
    rig.app.settings = {100, 30, false};
    rig.frame();
    rig.click(rig.layout().settingsButton);
    EXPECT_TRUE(rig.window.settingsOpen);
    rig.picture("guest-settings.png");
    ImGuiWindow* settings = ImGui::FindWindowByName("Quarn settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_FLOAT_EQ(settings->Pos.x, 80);
    EXPECT_FLOAT_EQ(settings->Pos.y, 90);
    EXPECT_FLOAT_EQ(settings->Size.x, 460);
    const float top = settings->Pos.y + settings->TitleBarHeight();
    auto at = [&](int x, int y, int w, int h) {
        return Rect{80 + x, static_cast<int>(top) + y, 80 + x + w, static_cast<int>(top) + y + h};
    };

    rig.click(at(20, 16, 20, 20));  // the check box
    EXPECT_TRUE(rig.app.settings.hideAddresses);
    EXPECT_TRUE(loadSettings().hideAddresses);
    rig.click(at(240, 296, 110, 32));  // Reset audio
    EXPECT_EQ(rig.app.settings.bufferMs, 40);
    EXPECT_EQ(rig.app.settings.syncToleranceMs, 10);
    EXPECT_TRUE(rig.app.settings.hideAddresses);
    const GuestSettings saved = loadSettings();
    EXPECT_EQ(saved.bufferMs, 40);
    EXPECT_EQ(saved.syncToleranceMs, 10);
    rig.click(at(360, 296, 80, 32));  // Close
    EXPECT_FALSE(rig.window.settingsOpen);
    EXPECT_TRUE(saveSettings(GuestSettings{}));
}

TEST(GuestWindowSettings, SlidersSnapAndEveryChangeIsSaved) {
    GuestApp app;
    struct Case {
        bool buffer;
        int position, stored;
    };
    const Case cases[] = {{true, 24, 20}, {true, 25, 30}, {true, 150, 150}, {true, 5, 20},
                          {false, 2, 0},  {false, 3, 5},  {false, 98, 100}, {false, -4, 0}};
    for (const Case& c : cases) {
        if (c.buffer) setBufferPosition(app, c.position);
        else setTolerancePosition(app, c.position);
        const GuestSettings saved = loadSettings();
        EXPECT_EQ(c.buffer ? app.settings.bufferMs : app.settings.syncToleranceMs, c.stored) << c.position;
        EXPECT_EQ(c.buffer ? saved.bufferMs : saved.syncToleranceMs, c.stored) << c.position;
    }
    setHideAddresses(app, true);
    resetAudio(app);
    EXPECT_TRUE(loadSettings().hideAddresses);
    EXPECT_EQ(loadSettings().bufferMs, 40);
    EXPECT_TRUE(saveSettings(GuestSettings{}));
}

TEST(GuestWindow, PlayingItShowsThePictureLetterboxedWithTheBadgeForFourSeconds) {
    GuestWindowRig rig;
    NEED_WINDOW(rig);
    // Red on the left, green on the right (blue, green, red, alpha in memory).
    const int width = 320, height = 180;
    {
        MutexLock lock(rig.app.frameLock);
        rig.app.framePixels.assign(static_cast<size_t>(width) * height * 4, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &rig.app.framePixels[(static_cast<size_t>(y) * width + x) * 4];
                p[x < width / 2 ? 2 : 1] = 230;
                p[3] = 255;
            }
        }
        rig.app.frameWidth = width;
        rig.app.frameHeight = height;
    }
    rig.app.playing = true;
    rig.app.hostBitrate = 7900000;
    rig.app.hostTargetBitrate = 8000000;
    rig.app.bitrateReportedAt = static_cast<uint64_t>(rig.time.now.load());
    rig.app.post(GuestMessage::kFrameReady);
    const std::string png = rig.picture("guest-playing.png");
    const Rect p = fitPicture(1280, 800, 172, width, height);
    EXPECT_EQ(p.left, 82);
    EXPECT_TRUE(near(pixelAt(png, p.left + 200, 600), 0xE60000, 12));
    EXPECT_TRUE(near(pixelAt(png, p.right - 200, 600), 0x00E600, 12));
    EXPECT_EQ(pixelAt(png, 40, 600), 0x000000u);  // the bar beside the picture
    EXPECT_TRUE(near(pixelAt(png, 1240, 600), 0x000000));
    const uint32_t badge = pixelAt(png, p.left + 14, p.top + 21);  // the pill's dark glass over red
    EXPECT_TRUE(near(badge, 0x690000, 20)) << std::hex << badge;
    EXPECT_TRUE(near(pixelAt(png, 30, 156), colour::kGreen, 40));  // the status dot

    rig.time.now += 4001;
    const std::string later = rig.picture("guest-playing-later.png");
    EXPECT_TRUE(near(pixelAt(later, p.left + 14, p.top + 21), 0xE60000, 12));
    rig.app.playing = false;
}

// Join and Leave through the window, against a relay on loopback.
TEST(GuestWindow, JoinWithAnInviteThenEscLeaves) {
    GuestWindowRig rig;
    NEED_WINDOW(rig);
    test::FakeRelay relay;
    rig.window.address = relay.inviteLine();
    rig.frame();
    rig.click(rig.layout().joinButton);
    ASSERT_TRUE(rig.framesUntil([&] { return rig.app.playing.load(); }));
    EXPECT_STREQ(barControls(rig.app.hosting, rig.app.sessionThread.joinable(), rig.app.playing, false).joinCaption,
                 "Leave");
    rig.picture("guest-relay-waiting.png");
    rig.tap(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(rig.app.inSession());
    EXPECT_EQ(rig.app.statusText(), "Disconnected.");
}

// Host this PC binds the host's fixed ports, so it takes turns with the other tests that do.
// Devices may take any name, so the prompt names the address too, stays on the request that has
// waited longest, and Pair pairs exactly what it showed.
TEST(StreamingPortsGuestWindow, HostThisPcPairsTheRequestItShowed) {
    GuestWindowRig rig;
    NEED_WINDOW(rig);
    rig.frame();
    rig.click(rig.layout().hostButton);
    ASSERT_TRUE(rig.app.hosting) << rig.app.statusText();
    EXPECT_STREQ(barControls(true, false, false, rig.app.pairPending()).hostCaption, "Stop hosting");

    // Devices this host has not paired yet, however often the test runs in one data folder.
    static int runs = 0;
    const std::string first = "phone-a" + std::to_string(++runs), second = "phone-b" + std::to_string(runs);
    auto ask = [](const std::string& device) {
        const std::string body =
            "{\"deviceId\":\"" + device + "\",\"deviceName\":\"Kim's phone\",\"clientKind\":\"companion\"}";
        EXPECT_EQ(hostRequest("127.0.0.1", "POST", "/quarn/v1/pair/request", body).error, "");
    };
    auto shows = [&](const std::string& device) {
        return rig.framesUntil([&] { return rig.app.shownPairRequest && rig.app.shownPairRequest->deviceId == device; });
    };
    auto status = [](const std::string& device) {
        return hostRequest("127.0.0.1", "GET", pairStatusPath(device), "").body;
    };
    const std::string prompt = "Kim's phone (127.0.0.1) wants to join. Click Pair.";
    ask(first);
    ask(second);
    // The newer request under the same name does not take the prompt over.
    ASSERT_TRUE(shows(first));
    for (int i = 0; i < 3; ++i) rig.frame();
    EXPECT_EQ(rig.app.shownPairRequest->deviceId, first);
    EXPECT_TRUE(rig.app.pairPending());
    EXPECT_EQ(rig.app.statusText(), prompt);
    rig.picture("guest-hosting.png");

    // The shown request is cancelled and made anew between the press and the release: nothing is
    // paired, and the prompt shows what waits now (the other request, which has waited longer).
    const Rect pair = rig.layout().pairButton;
    const ImVec2 at((pair.left + pair.right) / 2.0f, (pair.top + pair.bottom) / 2.0f);
    auto mouse = [&](bool down) {
        rig.frame([&] {
            ImGuiIO& io = ImGui::GetIO();
            io.AppFocusLost = false;
            io.MousePos = at;
            io.MouseDown[0] = down;
        });
    };
    mouse(false);
    mouse(true);
    EXPECT_EQ(hostRequest("127.0.0.1", "POST", "/quarn/v1/pair/cancel", "{\"deviceId\":\"" + first + "\"}").status,
              200);
    ask(first);
    mouse(false);
    EXPECT_EQ(status(first).find("\"paired\""), std::string::npos) << status(first);
    EXPECT_EQ(status(second).find("\"paired\""), std::string::npos) << status(second);
    ASSERT_TRUE(shows(second));
    EXPECT_EQ(rig.app.statusText(), prompt);

    // Pair pairs the request shown; the other one, still waiting, is shown next.
    rig.click(pair);
    EXPECT_NE(status(second).find("\"paired\""), std::string::npos) << status(second);
    EXPECT_EQ(status(first).find("\"paired\""), std::string::npos) << status(first);
    ASSERT_TRUE(shows(first));
    rig.click(pair);
    EXPECT_FALSE(rig.app.pairPending());
    EXPECT_EQ(rig.app.statusText(), "Paired Kim's phone. Their Quarn guest will open the stream.");
    EXPECT_NE(status(first).find("\"paired\""), std::string::npos) << status(first);

    rig.click(rig.layout().hostButton);
    EXPECT_FALSE(rig.app.hosting);
    EXPECT_FALSE(host::isHosting());
    EXPECT_EQ(rig.app.statusText(), "Stopped hosting.");
}

// One request from a machine on the test's own network to the host: the whole answer.
std::string askFromLan(const test::LanMachine& lan, const char* from, const std::string& path, const std::string& body) {
    platform::Socket socket(lan.connectToThisPc(from, 28765));
    if (!socket.valid()) return "";
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    platform::sendAll(socket, request.data(), request.size());
    std::string answer;
    char buffer[4096];
    while (platform::waitReadable(socket, 10000)) {
        const long got = platform::receiveSome(socket, buffer, sizeof buffer);
        if (got <= 0) break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    return answer;
}

std::string pairBody(const std::string& deviceId, const std::string& name = "") {
    return "{\"deviceId\":\"" + deviceId + "\"" + (name.empty() ? "" : ",\"deviceName\":\"" + name + "\"") + "}";
}

bool isPaired(const std::string& deviceId) {
    for (const host::Device& device : host::pairedDevices()) {
        if (device.deviceId == deviceId) return true;
    }
    return false;
}

// Host this PC pressed, beside a second machine on a network of the test's own whose addresses ask
// the host to pair; Stop hosting pressed at the end. The other machine's asking runs on a thread
// of the test's until the test stops it (or ends). The host's "Blocked" lines are counted from
// before hosting starts: those that name an address, and those that count the rest.
class StreamingPortsGuestWindowLan : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rig.ready) GTEST_SKIP() << rig.why;
        if (!lan.ready()) GTEST_SKIP() << "No second machine on a network of the test's own: " << lan.failure();
        rig.app.statusSet = [this](const std::string& text) {
            if (text.rfind("Blocked ", 0) != 0) return;
            ++(text.find(" more address") == std::string::npos ? blockedNamed : blockedCounted);
        };
        rig.frame();
        rig.click(rig.layout().hostButton);
        ASSERT_TRUE(rig.app.hosting) << rig.app.statusText();
    }
    void TearDown() override {
        stopAsking();
        if (!rig.app.hosting) return;
        rig.click(rig.layout().hostButton);
        EXPECT_FALSE(host::isHosting());
    }

    // Devices this host has not paired yet, however often the test runs in one data folder.
    static std::string fresh(const std::string& name) {
        static int made = 0;
        return name + "-" + std::to_string(++made);
    }
    // Runs `round` again and again on a thread, at most `most` times, until stopAsking.
    void keepAsking(int most, std::function<void()> round) {
        asking = std::thread([this, most, round = std::move(round)] {
            for (int i = 0; i < most && !stop.load(); ++i) {
                round();
                ++rounds;
            }
        });
    }
    void stopAsking() {
        stop = true;
        if (asking.joinable()) asking.join();
    }
    bool shows(const std::string& deviceId) const {
        return rig.app.shownPairRequest && rig.app.shownPairRequest->deviceId == deviceId;
    }
    // Pair pressed at `pair` while the other machine asks: the device is paired, the other not.
    void pairOnly(const Rect& pair, const std::string& device, const std::string& other) {
        rig.click(pair);
        stopAsking();
        EXPECT_TRUE(isPaired(device));
        EXPECT_FALSE(isPaired(other));
    }

    GuestWindowRig rig;
    test::LanMachine lan;
    std::atomic<int> rounds{0};
    std::atomic<int> blockedNamed{0}, blockedCounted{0};

private:
    std::atomic<bool> stop{false};
    std::thread asking;
};

// Found with a machine on the network that cancels its request and asks again every 0.3 s under
// the name of the device the user expects: Pair paired that machine, and the device kept waiting.
// The prompt names the address that asked and stays on the request that has waited longest, so
// Pair pairs the device the user saw.
TEST_F(StreamingPortsGuestWindowLan, ANameAnotherMachineTakesDoesNotWinThePairPrompt) {
    const std::string device = fresh("living-room"), impostor = fresh("impostor");
    // At most ten minutes of it.
    keepAsking(2000, [&] {
        askFromLan(lan, test::LanMachine::kAddress, "/quarn/v1/pair/request", pairBody(impostor, "Living room PC"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        askFromLan(lan, test::LanMachine::kAddress, "/quarn/v1/pair/cancel", pairBody(impostor));
    });
    // The other machine asked first; then the device.
    ASSERT_TRUE(rig.framesUntil([&] { return shows(impostor); }));
    EXPECT_EQ(rig.app.statusText(), "Living room PC (10.77.0.2) wants to join. Click Pair.");
    askFromLan(lan, test::LanMachine::kSecondAddress, "/quarn/v1/pair/request", pairBody(device, "Living room PC"));
    // Once the other machine's request stops waiting, the device's is the one that waited longest,
    // and it stays however often the other machine asks anew.
    ASSERT_TRUE(rig.framesUntil([&] { return shows(device); }));
    const int seen = rounds.load();
    EXPECT_TRUE(rig.framesUntil([&] {
        EXPECT_TRUE(shows(device));
        return rounds.load() >= seen + 3;
    }));
    EXPECT_EQ(rig.app.statusText(), "Living room PC (10.77.0.3) wants to join. Click Pair.");
    pairOnly(rig.layout().pairButton, device, impostor);
}

// Found with a machine on the network that asked first, under any name, and renewed its request
// every few seconds: the prompt stayed on it for good, and the device's request, still waiting at
// 5, 15 and 30 s, was never shown. Every waiting request is listed with its address, each with
// Pair and Ignore; one ignored is refused, and asking again puts it last in line.
TEST_F(StreamingPortsGuestWindowLan, EveryWaitingRequestIsListedAndOneRenewedFirstCanBeIgnored) {
    const std::string device = fresh("kitchen"), holder = fresh("holder");
    // At most a minute of renewals, a few a second.
    keepAsking(240, [&] {
        askFromLan(lan, test::LanMachine::kAddress, "/quarn/v1/pair/request", pairBody(holder, "Game console"));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    });
    const auto ids = [&] {
        std::vector<std::string> listed;
        for (const host::PairRequest& request : rig.app.waitingPairRequests) listed.push_back(request.deviceId);
        return listed;
    };
    ASSERT_TRUE(rig.framesUntil([&] { return shows(holder); }));
    askFromLan(lan, test::LanMachine::kSecondAddress, "/quarn/v1/pair/request", pairBody(device, "Kitchen laptop"));
    // Both are listed, in the order they asked, while the prompt stays on the first.
    ASSERT_TRUE(rig.framesUntil([&] { return ids() == std::vector<std::string>{holder, device}; }));
    EXPECT_TRUE(shows(holder));
    EXPECT_EQ(rig.app.waitingPairRequests[1].address, test::LanMachine::kSecondAddress);
    rig.picture("guest-hosting-requests.png");

    const auto list = [&] {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        return layoutRequestList(rig.window.scale, static_cast<int>(size.x), static_cast<int>(size.y),
                                 rig.layout().header);
    };
    rig.click(requestRow(list(), rig.window.scale, 0).ignore);
    // Refused, the holder asks anew and comes after the device, which the prompt now shows however
    // often the holder renews.
    ASSERT_TRUE(rig.framesUntil([&] { return shows(device) && ids() == std::vector<std::string>{device, holder}; }));
    const int seen = rounds.load();
    EXPECT_TRUE(rig.framesUntil([&] {
        EXPECT_TRUE(shows(device));
        return rounds.load() >= seen + 3;
    }));
    EXPECT_EQ(rig.app.statusText(), "Kitchen laptop (10.77.0.3) wants to join. Click Pair.");
    rig.frame();
    pairOnly(requestRow(list(), rig.window.scale, 0).pair, device, holder);
}

// Found with 100,000 datagrams from forged sources while a device waited for Pair: 96,218
// "Blocked" lines in 4.6 s, every address kept for the run, and the prompt replaced while Pair
// stayed enabled. A few addresses are named, the rest counted, the memory of them is bounded, and
// the prompt stays.
TEST_F(StreamingPortsGuestWindowLan, AFloodOfForgedSourcesLeavesThePromptAndFewLines) {
    const std::string device = fresh("kitchen");
    askFromLan(lan, test::LanMachine::kSecondAddress, "/quarn/v1/pair/request", pairBody(device, "Kitchen laptop"));
    ASSERT_TRUE(rig.framesUntil([&] { return rig.app.pairPending(); }));
    const std::string prompt = "Kitchen laptop (10.77.0.3) wants to join. Click Pair.";
    EXPECT_EQ(rig.app.statusText(), prompt);

    const auto key = net::makeKeyEvent({true, 65});
    uint8_t pad[net::kPadReportSize];
    net::writePadReport(2, net::PadReport{}, pad);
    const auto subscription = net::makeVideoSubscription(false);
    std::mt19937 random(67);
    for (int i = 0; i < 100000; ++i) {
        // Anywhere in 10.77.0.0/16 but this PC, from any port.
        const uint32_t source = (10u << 24 | 77u << 16) | (2 + random() % 65533);
        const uint16_t port = static_cast<uint16_t>(1024 + random() % 60000);
        switch (i % 3) {
            case 0: lan.sendForged(source, port, 28768, key.data(), key.size()); break;
            case 1: lan.sendForged(source, port, 28768, pad, sizeof pad); break;
            default: lan.sendForged(source, port, 28770, subscription.data(), subscription.size()); break;
        }
    }
    std::shared_ptr<host::Host> running;
    {
        MutexLock lock(host::runningHost().lock);
        running = host::runningHost().host;
    }
    ASSERT_TRUE(running);
    EXPECT_TRUE(test::eventually([&] {
        MutexLock lock(running->stateMutex);
        return running->refusals.rememberedCount() == host::kRememberedRefusals;
    }));
    // The count of the rest comes within a few seconds.
    EXPECT_TRUE(rig.framesUntil([&] { return blockedCounted.load() > 0; }));
    EXPECT_EQ(blockedNamed.load(), host::kNamedRefusalsPerWindow);
    EXPECT_LE(blockedCounted.load(), 6);  // one line a kind every 5 s at most
    rig.frame();
    EXPECT_EQ(rig.app.statusText(), prompt);
    EXPECT_TRUE(barControls(true, false, false, rig.app.pairPending()).pairEnabled);
    rig.click(rig.layout().pairButton);
    EXPECT_TRUE(isPaired(device));
}

}  // namespace
}  // namespace qn::guest
