// Glass-to-glass latency of the streaming host's picture: a test client draws moving content and a
// barcode (frame number and the time it is shown) 60 times a second; the real host captures,
// encodes and sends it over loopback UDP; this program reassembles, decodes and reads the barcode
// back. The floor is one picture at a time in one thread, from the moment it is shown: shown,
// grabbed, converted, encoded and decoded, as the host sets them up.
//
// Quiet, and loaded: one busy thread per core beside the host, as a game keeps them (bench/
// busy_cores.h), with the floor measured under the same load. The host raises its picture threads
// above such a game (platform/thread_priority.h); so do the bench's stand-ins for what is not the
// host: the client that shows its pictures, the guest that reads them (another computer) and the
// X server (a desktop's display server runs in a session of its own, apart from the game, and its
// compositor takes real-time priority). Left ordinary, the X server behind eight busy threads held
// pictures up by tens to hundreds of milliseconds before the host could see them. The display
// server is the system's whoever plays, so the ordinary user's run captures X servers the root run
// starts and raises.
// Goals at 1080p60, in both: p50 under 25 ms and at most 1.3x the floor, p95 at most 1.5x p50 (or
// no worse than the floor's own p95/p50), 98 % of the frames delivered.
//
// Run as root, it also runs as an ordinary user and prints both (bench/run_as.h); `--quick` as the
// first argument: one small quiet round at 720p, no goals.
//
// Uses the host's fixed ports 28765-28770 (run it when no host or test holds them). Draws on its
// own X server unless DISPLAY is set.
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/busy_cores.h"
#include "bench/goals.h"
#include "bench/run_as.h"
#include "bench/timing.h"
#include "platform/screen_capture.h"
#include "platform/sockets.h"
#include "platform/thread_priority.h"
#include "streaming/host/host.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/media/h264_encoding.h"
#include "streaming/host/media/picture.h"
#include "streaming/net/video_messages.h"
#include "testing/media/h264_test_decoder.h"
#include "testing/media/private_x_server.h"
#include "testing/media/x_painter.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qn;

constexpr int kBlock = 16;  // barcode block size in screen pixels
constexpr int kBits = 64;  // 16 bits of frame number, 48 bits of draw time in microseconds
int framesMeasured = 300;  // 5 s at 60 pictures a second; fewer in the quick round

int64_t nowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// One picture of the test client: a background, squares moving at different speeds and two rows
// of barcode (the bits, then the same bits inverted, so a misread shows). Like a game, it renders
// the picture and then shows it; the time in the barcode is taken once the rendering is done, when
// the picture is handed to the screen. Returns that time.
int64_t drawFrame(test::XPainter& painter, int width, int height, uint16_t number) {
    painter.fill(static_cast<uint8_t>(40 + number % 64), 60, 90);
    static const uint8_t colours[6][3] = {{230, 40, 40}, {40, 200, 60},  {50, 90, 240},
                                          {240, 220, 30}, {200, 60, 220}, {30, 220, 220}};
    for (int i = 0; i < 6; ++i) {
        const int size = height / 6;
        const int x = (number * (4 + 3 * i)) % std::max(1, width - size);
        const int y = 3 * kBlock + (height - 4 * kBlock - size) * i / 6;
        painter.fillRectangles({{x, y, size, size}}, colours[i][0], colours[i][1], colours[i][2]);
    }
    painter.sync();
    const int64_t shownUs = nowMicroseconds();
    const uint64_t code = static_cast<uint64_t>(number) | static_cast<uint64_t>(shownUs) << 16;
    std::vector<test::XPainter::Rectangle> white, black;
    for (int bit = 0; bit < kBits; ++bit) {
        const bool set = (code >> bit & 1) != 0;
        (set ? white : black).push_back({bit * kBlock, 0, kBlock, kBlock});
        (set ? black : white).push_back({bit * kBlock, kBlock, kBlock, kBlock});
    }
    painter.fillRectangles(white, 255, 255, 255);
    painter.fillRectangles(black, 0, 0, 0);
    painter.present();
    return shownUs;
}

// The barcode of a decoded picture; nothing when its two rows disagree.
std::optional<uint64_t> readBarcode(const test::DecodedPicture& picture, int screenWidth, int screenHeight) {
    uint64_t code = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = (bit * kBlock + kBlock / 2) * picture.width / screenWidth;
        const int top = (kBlock / 2) * picture.height / screenHeight;
        const int bottom = (kBlock + kBlock / 2) * picture.height / screenHeight;
        const bool set = picture.lumaAt(x, top) > 128;
        if (set == (picture.lumaAt(x, bottom) > 128)) return std::nullopt;
        if (set) code |= uint64_t{1} << bit;
    }
    return code;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

struct Floor {
    double show = 0, grab = 0, convert = 0, encode = 0, decode = 0, total = 0, totalP95 = 0;
};

// Runs `work` on a thread of its own raised for picture work, as the host's capture thread is; the
// threads it starts inherit that. The bench's main thread stays ordinary, so the host's other
// threads, which it starts, stay as the host makes them.
template <typename Work>
void onPictureThread(Work work) {
    std::thread([&] {
        platform::raiseThreadForPicture();
        work();
    }).join();
}

// One picture at a time, 60 a second, from the moment it is shown through the grab, conversion,
// encoding and decoding, as the host sets them up.
Floor measureFloor(int width, int height) {
    std::string why;
    std::unique_ptr<platform::ScreenCapture> capture = platform::ScreenCapture::open(why);
    if (!capture) {
        std::fprintf(stderr, "no screen capture: %s\n", why.c_str());
        std::exit(1);
    }
    platform::ScreenImage image;
    capture->grab(image);
    test::XPainter painter(0, 0, image.width, image.height);
    host::H264Encoder encoder;
    test::H264TestDecoder decoder;
    test::DecodedPicture picture;
    std::vector<uint8_t> nv12, encoded;
    std::vector<double> show, grab, convert, encode, decode, total;
    const auto start = Clock::now();
    for (int i = 0; i < 140; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(16667LL * i));
        const int64_t shownUs = drawFrame(painter, image.width, image.height, static_cast<uint16_t>(i));
        painter.sync();
        const auto t0 = Clock::now();
        capture->grab(image);
        const auto t1 = Clock::now();
        const host::PictureSize size = host::outputSize(image.width, image.height, 1080, width, height);
        host::convertToNv12(image.pixels, image.stride, image.width, image.height, size, nv12);
        const auto t2 = Clock::now();
        host::prepareEncoder(encoder, size.width, size.height, 8000000);
        host::encodeFrame(encoder, nv12, i % 60 == 0, encoded);
        const auto t3 = Clock::now();
        decoder.decode(encoded.data(), encoded.size(), picture);
        const auto t4 = Clock::now();
        if (i < 20) continue;  // warm-up
        auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
        const double shownMs = static_cast<double>(shownUs) / 1000.0;
        auto sinceShown = [shownMs](auto to) {
            return std::chrono::duration<double, std::milli>(to.time_since_epoch()).count() - shownMs;
        };
        show.push_back(sinceShown(t0));
        grab.push_back(ms(t0, t1));
        convert.push_back(ms(t1, t2));
        encode.push_back(ms(t2, t3));
        decode.push_back(ms(t3, t4));
        total.push_back(sinceShown(t4));
    }
    return {bench::median(show),   bench::median(grab),  bench::median(convert), bench::median(encode),
            bench::median(decode), bench::median(total), percentile(total, 0.95)};
}

// Datagrams the kernel dropped for want of socket buffer, sent or received, in this network
// namespace so far.
long udpBufferDrops() {
    std::FILE* file = std::fopen("/proc/net/snmp", "r");
    if (file == nullptr) return 0;
    char names[512] = {}, values[512] = {};
    long drops = 0;
    while (std::fgets(names, sizeof names, file) && std::fgets(values, sizeof values, file)) {
        if (std::strncmp(names, "Udp:", 4) != 0) continue;
        std::istringstream nameWords(names), valueWords(values);
        std::string name, value;
        while (nameWords >> name && valueWords >> value) {
            if (name == "RcvbufErrors" || name == "SndbufErrors") drops += std::stol(value);
        }
    }
    std::fclose(file);
    return drops;
}

// One request to the host's JSON interface; the whole answer.
std::string request(const std::string& path, const std::string& body) {
    platform::Socket socket = platform::connectTcp("127.0.0.1", host::kHttpPort, 2000);
    const std::string text = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    platform::sendAll(socket, text.data(), text.size());
    std::string answer;
    char buffer[4096];
    while (platform::waitReadable(socket, 2000)) {
        const long got = platform::receiveSome(socket, buffer, sizeof buffer);
        if (got <= 0) break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    return answer;
}

struct Pipeline {
    std::vector<double> latencies;  // ms from drawing to decoded, one per frame read
    int drawn = 0;
    int delivered = 0;
    int misread = 0;
    double decodeMs = 0;  // median
    long socketDrops = 0;  // datagrams the kernel dropped for want of buffer
};

Pipeline measurePipeline(int width, int height) {
    Pipeline result;
    const long dropsBefore = udpBufferDrops();
    std::string error;
    HostCallbacks callbacks;
    callbacks.status = [](const std::string& text) { std::fprintf(stderr, "  host: %s\n", text.c_str()); };
    if (!host::start(callbacks, error)) {
        std::fprintf(stderr, "could not start the host: %s\n", error.c_str());
        std::exit(1);
    }
    request("/quarn/v1/pair/request", R"({"deviceId":"bench","deviceName":"Bench"})");
    host::approvePairing("bench");
    const std::string started = request("/quarn/v1/stream/start", R"({"deviceId":"bench","width":)" +
                                                                       std::to_string(width) + R"(,"height":)" +
                                                                       std::to_string(height) + "}");
    if (started.rfind("HTTP/1.1 200", 0) != 0) {
        std::fprintf(stderr, "the stream did not start: %s\n", started.c_str());
        std::exit(1);
    }

    std::string why;
    platform::ScreenImage image;
    std::unique_ptr<platform::ScreenCapture> probe = platform::ScreenCapture::open(why);
    probe->grab(image);
    const int screenWidth = image.width;
    const int screenHeight = image.height;
    probe.reset();
    test::XPainter painter(0, 0, screenWidth, screenHeight);

    platform::Socket viewer = platform::bindUdp("127.0.0.1", 0);
    platform::setReceiveBufferSize(viewer, 16 * 1024 * 1024);
    const platform::SocketAddress hostVideo{"127.0.0.1", host::kVideoUdpPort};
    std::atomic<bool> receiving{true};
    std::atomic<bool> pictureSeen{false};
    std::mutex resultsMutex;
    std::map<uint16_t, double> latencyByFrame;
    std::vector<double> decodeTimes;
    std::thread receiver([&] {
        // The guest, which is another computer: the host's load is not its own.
        platform::raiseThreadForPicture();
        test::H264TestDecoder decoder;
        test::DecodedPicture picture;
        std::map<uint32_t, std::map<uint16_t, std::vector<uint8_t>>> frames;
        std::vector<uint8_t> buffer(2048);
        auto lastSubscription = Clock::time_point{};
        while (receiving.load()) {
            if (Clock::now() - lastSubscription > std::chrono::seconds(1)) {
                platform::sendTo(viewer, "QNVS", 4, hostVideo);
                lastSubscription = Clock::now();
            }
            if (!platform::waitReadable(viewer, 50)) continue;
            const long size = platform::receiveFrom(viewer, buffer.data(), buffer.size(), nullptr);
            const auto fragment = net::readVideoFragment(buffer.data(), size > 0 ? static_cast<size_t>(size) : 0);
            if (!fragment) continue;
            auto& parts = frames[fragment->frameId];
            parts[fragment->index].assign(fragment->payload, fragment->payload + fragment->size);
            if (parts.size() != fragment->count) continue;
            std::vector<uint8_t> message;
            for (const auto& [index, part] : parts) message.insert(message.end(), part.begin(), part.end());
            // Older incomplete frames will not be completed any more.
            frames.erase(frames.begin(), frames.upper_bound(fragment->frameId));
            const auto view = net::readVideoMessage(message.data(), message.size());
            if (!view) continue;
            const auto decodeStart = Clock::now();
            if (!decoder.decode(view->data, view->header.length, picture)) continue;
            const double decodeMs = std::chrono::duration<double, std::milli>(Clock::now() - decodeStart).count();
            const int64_t doneUs = nowMicroseconds();
            pictureSeen.store(true);
            const std::optional<uint64_t> code = readBarcode(picture, screenWidth, screenHeight);
            std::lock_guard<std::mutex> lock(resultsMutex);
            decodeTimes.push_back(decodeMs);
            if (!code) {
                ++result.misread;
                continue;
            }
            const auto number = static_cast<uint16_t>(*code & 0xFFFF);
            const int64_t drawnUs = static_cast<int64_t>(*code >> 16);
            latencyByFrame.emplace(number, static_cast<double>(doneUs - drawnUs) / 1000.0);
        }
    });

    // Frames 0..59 warm the pipeline up; the measured ones follow. The client shows them on time,
    // as a game keeps its frame rate, so a frame missing is the host's.
    const int total = 60 + framesMeasured;
    onPictureThread([&] {
        const auto start = Clock::now();
        for (int n = 0; n < total; ++n) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(16667LL * n));
            drawFrame(painter, screenWidth, screenHeight, static_cast<uint16_t>(n));
        }
        painter.sync();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    receiving.store(false);
    receiver.join();
    host::stop();

    result.drawn = framesMeasured;
    for (const auto& [number, latency] : latencyByFrame) {
        if (number < 60 || number >= total) continue;
        ++result.delivered;
        result.latencies.push_back(latency);
    }
    result.decodeMs = decodeTimes.empty() ? 0 : bench::median(decodeTimes);
    result.socketDrops = udpBufferDrops() - dropsBefore;
    if (!pictureSeen.load()) std::fprintf(stderr, "no picture arrived\n");
    return result;
}


struct Mode {
    const char* name;
    bool loaded;
    std::pair<int, int> size;
};

// The variable that names the display of the system's X server of a size, for the ordinary user's run.
constexpr const char* kSystemsDisplay = "QUARN_BENCH_X_SERVER_";
std::string systemsDisplayVariable(std::pair<int, int> size) {
    return kSystemsDisplay + std::to_string(size.first) + "x" + std::to_string(size.second);
}

// A desktop's display server is the system's, not the player's: the display manager starts it for
// the seat with the standing the system gives it, whoever plays. So the ordinary user's run
// captures X servers this root run starts and raises as it does its own, one per picture size, and
// what differs between the two runs is only the rights of the user the host and its stand-ins run
// as. (Started by that user, an X server got no more than RealtimeKit's higher priority, and beside
// a busy thread per core it held pictures back: 91.7-95.7 % delivered against 100 % raised.)
qn::bench::SystemsPart systemsDisplayServers(const std::vector<Mode>& modes) {
    struct Servers {
        std::vector<std::unique_ptr<qn::test::PrivateXServer>> started;
        ~Servers() {
            // Last first: each puts back the DISPLAY it found.
            while (!started.empty()) started.pop_back();
        }
    };
    const auto servers = std::make_shared<Servers>();
    qn::bench::SystemsPart part;
    part.kept = servers;
    for (const Mode& mode : modes) {
        const std::string variable = systemsDisplayVariable(mode.size);
        if (std::any_of(part.environment.begin(), part.environment.end(),
                        [&](const std::string& entry) { return entry.rfind(variable + "=", 0) == 0; })) {
            continue;
        }
        auto server = std::make_unique<qn::test::PrivateXServer>(mode.size.first, mode.size.second);
        if (!server->running()) {
            std::printf("  (no X server of the system's at %dx%d: %s; the run starts its own)\n", mode.size.first,
                        mode.size.second, server->why().c_str());
            continue;
        }
        const qn::platform::ThreadRaise raise =
            qn::platform::raiseProcessFor(server->pid(), qn::platform::ThreadWork::Picture);
        std::printf("  (the system's X server at %dx%d, display %s, at %s)\n", mode.size.first, mode.size.second,
                    server->display().c_str(), raise.text().c_str());
        part.environment.push_back(variable + "=" + server->display());
        servers->started.push_back(std::move(server));
    }
    return part;
}

}  // namespace

int main(int argc, char** argv) {
    const qn::bench::Run run = qn::bench::parseRun(argc, argv);
    if (run.quick) framesMeasured = 30;
    qn::test::TempDir data("quarn-stream-bench");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    const bool ownDisplay = getenv("DISPLAY") == nullptr || *getenv("DISPLAY") == '\0';
    qn::platform::ThreadRaise raise;
    onPictureThread([&] { raise = qn::platform::raiseThreadForPicture(); });
    bool systemsDisplays = false;
    for (char** e = environ; *e != nullptr; ++e) systemsDisplays |= std::string_view(*e).starts_with(kSystemsDisplay);
    std::printf("stream latency as %s: %s; picture threads at %s\n", qn::bench::runnerText().c_str(),
                !ownDisplay ? "the X server of DISPLAY" : systemsDisplays ? "the system's X servers" : "own X server",
                raise.text().c_str());
    qn::bench::Goals goals(run.quick);
    std::vector<Mode> modes = {{"quiet", false, {1280, 720}}, {"quiet", false, {1920, 1080}}, {"loaded", true, {1920, 1080}}};
    if (run.quick) modes.resize(1);
    for (const Mode& mode : modes) {
        const int width = mode.size.first, height = mode.size.second;
        std::unique_ptr<qn::test::PrivateXServer> server;
        const char* systems = getenv(systemsDisplayVariable(mode.size).c_str());
        if (ownDisplay && systems != nullptr && *systems != '\0') {
            setenv("DISPLAY", systems, 1);
            std::printf("  X server: the system's, started and raised by the root run\n");
        } else if (ownDisplay) {
            server = std::make_unique<qn::test::PrivateXServer>(width, height);
            if (!server->running()) {
                std::fprintf(stderr, "no X server: %s\n", server->why().c_str());
                return 1;
            }
            // A desktop's display server has a raised thread of its own.
            const qn::platform::ThreadRaise serverRaise =
                qn::platform::raiseProcessFor(server->pid(), qn::platform::ThreadWork::Picture);
            std::printf("  X server at %s\n", serverRaise.text().c_str());
        }
        std::unique_ptr<qn::bench::BusyCores> game;
        if (mode.loaded) game = std::make_unique<qn::bench::BusyCores>();
        const std::string beside = game ? " beside " + std::to_string(game->threads()) + " busy threads" : "";
        Floor floor;
        onPictureThread([&] { floor = measureFloor(width, height); });
        const qn::platform::RaiseTally heldBack = qn::platform::raiseTally();
        const Pipeline pipe = measurePipeline(width, height);
        game.reset();
        const double p50 = percentile(pipe.latencies, 0.50);
        const double p95 = percentile(pipe.latencies, 0.95);
        const double p99 = percentile(pipe.latencies, 0.99);
        const double deliveredShare = 100.0 * pipe.delivered / std::max(1, pipe.drawn);
        std::printf("%s, %dx%d%s glass to glass: p50 %.1f ms, p95 %.1f ms, p99 %.1f ms; frames delivered %d of %d "
                    "(%.1f %%), misread %d, dropped at a socket %ld\n",
                    mode.name, width, height, beside.c_str(), p50, p95, p99, pipe.delivered, pipe.drawn, deliveredShare, pipe.misread, pipe.socketDrops);
        std::printf("  floor (one picture at a time, one thread, from shown): show %.2f + grab %.2f + convert %.2f + "
                    "encode %.2f + decode %.2f = %.2f ms (p95 %.2f ms); decode in the viewer %.2f ms\n",
                    floor.show, floor.grab, floor.convert, floor.encode, floor.decode, floor.total, floor.totalP95,
                    pipe.decodeMs);
        std::printf("  p50 / floor = %.2fx; %s\n", p50 / floor.total, qn::bench::heldBackText(heldBack).c_str());
        if (width == 1920 && !run.quick) {
            const std::string tag = std::string(" (") + mode.name + ")";
            std::printf("  goals at 1080p60: p50 < 25 ms: %s (%.1f ms); p50 <= 1.3x floor: %s (%.2fx); "
                        "p95 <= 1.5x p50 or the floor's own: %s (%.2fx; the floor's own %.2fx); >= 98 %% delivered: %s (%.1f %%)\n",
                        goals.check(p50 < 25.0, "p50 < 25 ms" + tag), p50,
                        goals.check(p50 <= 1.3 * floor.total, "p50 / floor" + tag), p50 / floor.total,
                        goals.check(p95 <= 1.5 * p50 || p95 / p50 <= floor.totalP95 / floor.total, "p95 / p50" + tag),
                        p95 / p50, floor.totalP95 / floor.total,
                        goals.check(deliveredShare >= 98.0, "delivered" + tag), deliveredShare);
        }
    }
    return qn::bench::finishRun(run, goals,
                                ownDisplay ? std::function<qn::bench::SystemsPart()>([&] { return systemsDisplayServers(modes); })
                                           : nullptr);
}
