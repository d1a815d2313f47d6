// What the lower rendition costs: a guest whose link cannot carry the full picture gets a smaller
// one, encoded beside the full one from the same captured picture (halved, then encoded at its own
// rate) while such a guest exists. The figure is the processor time (all the encoder's threads) of
// the full picture plus the lower rendition, over the same pictures; the floor is the full picture
// alone, measured in the same run. Goal, quiet and beside a busy thread per core: the lower
// rendition adds at most 60 % of one encode's time (a ratio to the floor of at most 1.6).
// The pictures are 1920 x 1080 at 8 Mbit/s (the lower one 960 x 540 at 2.8 Mbit/s, where it
// starts), changing all over every picture as a game's do; they are made before the clock starts.
// Run as root, it also runs as an ordinary user and prints both (bench/run_as.h); --quick: 320 x 180,
// a few pictures, quiet, no goal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/busy_cores.h"
#include "bench/goals.h"
#include "bench/run_as.h"
#include "bench/timing.h"
#include "streaming/host/media/h264_encoding.h"
#include "streaming/host/media/link_rate.h"
#include "streaming/host/media/picture.h"

namespace {

using namespace qn;
using host::PictureSize;

constexpr int32_t kFullRate = 8000000;

// NV12 pictures of moving coloured blocks over a gradient: every picture differs all over.
std::vector<std::vector<uint8_t>> makePictures(PictureSize size, int count) {
    std::vector<std::vector<uint8_t>> pictures;
    std::mt19937 random(7);
    const size_t luma = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    for (int p = 0; p < count; ++p) {
        std::vector<uint8_t> nv12(luma * 3 / 2);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                nv12[static_cast<size_t>(y) * size.width + x] = static_cast<uint8_t>(16 + (x + y + 5 * p) % 200);
            }
        }
        for (size_t i = luma; i < nv12.size(); ++i) nv12[i] = static_cast<uint8_t>(128 + (i + p) % 64);
        for (int block = 0; block < 200; ++block) {
            const int w = 8 + static_cast<int>(random() % 64), h = 8 + static_cast<int>(random() % 64);
            const int x0 = static_cast<int>(random() % static_cast<unsigned>(std::max(1, size.width - w)));
            const int y0 = static_cast<int>(random() % static_cast<unsigned>(std::max(1, size.height - h)));
            const uint8_t shade = static_cast<uint8_t>(16 + random() % 220);
            for (int y = y0; y < y0 + h && y < size.height; ++y) {
                std::fill_n(nv12.begin() + static_cast<long>(static_cast<size_t>(y) * size.width + x0), w, shade);
            }
        }
        pictures.push_back(std::move(nv12));
    }
    return pictures;
}

// Processor milliseconds of the process for encoding the pictures (the full one, and the lower
// rendition too when `withLower`), a keyframe every 60 as the capture makes them.
double encodeMs(const std::vector<std::vector<uint8_t>>& pictures, PictureSize size, int rounds, bool withLower) {
    host::H264Encoder full, lower{.helperNames = host::kLowerPictureEncoderThreads};
    const PictureSize lowSize = host::lowerRenditionSize(size);
    const int32_t lowRate = static_cast<int32_t>(kFullRate * host::kLowStartShare);
    std::vector<uint8_t> encoded, halved;
    host::prepareEncoder(full, size.width, size.height, kFullRate);
    if (withLower) host::prepareEncoder(lower, lowSize.width, lowSize.height, lowRate);
    const double start = bench::processMs();
    for (int i = 0; i < rounds; ++i) {
        const std::vector<uint8_t>& picture = pictures[static_cast<size_t>(i) % pictures.size()];
        const bool keyframe = i % 60 == 0;
        host::encodeFrame(full, picture, keyframe, encoded);
        if (withLower) {
            host::halveNv12(picture, size, lowSize, halved);
            host::encodeFrame(lower, halved, keyframe, encoded);
        }
    }
    return bench::processMs() - start;
}

struct Figures {
    double floorMs = 0;  // per picture, the full one alone
    double withLowerMs = 0;  // per picture, both
};

// The median of three alternating runs of each.
Figures measure(const std::vector<std::vector<uint8_t>>& pictures, PictureSize size, int rounds, int repeats) {
    std::vector<double> floors, both;
    for (int r = 0; r < repeats; ++r) {
        floors.push_back(encodeMs(pictures, size, rounds, false) / rounds);
        both.push_back(encodeMs(pictures, size, rounds, true) / rounds);
    }
    return {bench::median(floors), bench::median(both)};
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Run run = bench::parseRun(argc, argv);
    const bool quick = run.quick;
    bench::Goals goals(quick);
    const PictureSize size = quick ? PictureSize{320, 180} : PictureSize{1920, 1080};
    const int rounds = quick ? 10 : 240;
    const int repeats = quick ? 1 : 3;
    const std::vector<std::vector<uint8_t>> pictures = makePictures(size, quick ? 4 : 30);
    const PictureSize low = host::lowerRenditionSize(size);
    std::printf("lower rendition as %s: %dx%d at %.1f Mbit/s beside %dx%d at %.1f Mbit/s; %d pictures, median of "
                "%d\n",
                bench::runnerText().c_str(), low.width, low.height, kFullRate * host::kLowStartShare / 1e6, size.width, size.height,
                kFullRate / 1e6, rounds, repeats);
    for (const bool loaded : {false, true}) {
        if (loaded && quick) break;
        // The busy threads run in a child process, so the processor time counted is the encoders'.
        pid_t busy = -1;
        if (loaded) {
            busy = fork();
            if (busy == 0) {
                bench::BusyCores cores;
                for (;;) pause();
            }
        }
        const Figures f = measure(pictures, size, rounds, repeats);
        if (busy > 0) {
            kill(busy, SIGKILL);
            waitpid(busy, nullptr, 0);
        }
        const double ratio = f.withLowerMs / std::max(f.floorMs, 1e-6);
        std::printf("%s: full picture alone (floor) %.2f ms of processor a picture; with the lower rendition %.2f ms, "
                    "%.2fx the floor (+%.0f %%; goal at most 1.60x): %s\n",
                    loaded ? "beside a busy thread per core" : "quiet", f.floorMs, f.withLowerMs, ratio,
                    (ratio - 1) * 100, goals.check(ratio <= 1.6, loaded ? "loaded" : "quiet"));
    }
    return bench::finishRun(run, goals);
}
