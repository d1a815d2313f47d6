// Random and mutated datagrams through every reader of the stream messages for two seconds: each
// reader accepts or refuses, and what it accepts lies wholly inside the datagram it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "streaming/net/audio_messages.h"
#include "streaming/net/input_messages.h"
#include "streaming/net/pad_report.h"
#include "streaming/net/video_messages.h"

namespace qn::net {
namespace {

using Bytes = std::vector<uint8_t>;

// Well-formed messages to mutate. Random bytes match a given four-byte tag about once in 2^32
// tries, so it is edited copies of these that reach the code behind a tag check.
std::vector<Bytes> seedMessages() {
    const Bytes h264(3000, 0x65);
    // The list below takes element 2 of the fragments, so this frame has to stay large enough to
    // split into at least three.
    const Bytes frame = makeVideoMessage(true, 1920, 1080, h264.data(), h264.size());
    const Bytes samples(kAudioBlockBytes, 0x11);
    uint8_t pad[kPadReportSize];
    writePadReport(2, PadReport{0x7FFF, 1, -1, 0.5f, -0.5f, 1, 0}, pad);
    const auto subscription = makeVideoSubscription(true);
    const auto mouse = makeMouseEvent({kMouseWheel, 0, 100, -100, -2});
    const auto key = makeKeyEvent({true, 65});
    const auto ack = audioAcknowledgement();
    const auto keyframe = tagOnlyMessage(kKeyframeRequestTag);
    std::vector<Bytes> seeds = {
        frame,
        fragmentVideoMessage(7, frame.data(), frame.size(), true)[2],
        makeRepairRequest(7, {0, 1, 2}),
        makeWholeFrameRepairRequest(7),
        Bytes(subscription.begin(), subscription.end()),
        Bytes(keyframe.begin(), keyframe.end()),
        makeAudioPacket(samples.data(), samples.size()),
        Bytes(ack.begin(), ack.end()),
        Bytes(pad, pad + sizeof pad),
        Bytes(mouse.begin(), mouse.end()),
        Bytes(key.begin(), key.end()),
    };
    return seeds;
}

class DatagramFuzz {
public:
    // The generator's sequence is fixed by its seed, so equal seeds give the same datagrams in the
    // same order.
    explicit DatagramFuzz(uint32_t seed) : random_(seed), seeds_(seedMessages()) {}

    Bytes next() {
        Bytes input;
        // About one input in four is pure noise of 0 to 2099 bytes; the others are a seed message
        // with one to six edits, which may pile up on each other.
        if (random_() % 4 == 0) {
            input.resize(random_() % 2100);
            for (uint8_t& b : input) b = static_cast<uint8_t>(random_());
            return input;
        }
        input = seeds_[random_() % seeds_.size()];
        const int edits = 1 + static_cast<int>(random_() % 6);
        for (int e = 0; e < edits; ++e) {
            // An earlier cut may have emptied the input, and a modulo by zero must not happen.
            // Otherwise the position lies before the last byte or on it, so a cut always shortens
            // the input.
            const size_t at = input.empty() ? 0 : random_() % input.size();
            switch (random_() % 4) {
                case 0: if (!input.empty()) input[at] = static_cast<uint8_t>(random_()); break;
                case 1: input.resize(at); break;  // cut
                // More than 10 bytes are needed because the offset runs from 4 to 9. In a QNA1
                // message offsets 4 to 7 hold the length, so 0xFF at offset 7 declares at least
                // 4278190080 bytes.
                case 2: if (input.size() > 10) input[4 + random_() % 6] = 0xFF; break;  // huge lengths and counts
                default: input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(random_())); break;
            }
        }
        return input;
    }

private:
    std::mt19937 random_;
    std::vector<Bytes> seeds_;
};

// Empty when every reader kept inside the datagram, else what went wrong.
std::string readEverything(const Bytes& datagram) {
    // An exact copy on the heap, so a read past its end lands outside the allocation.
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[datagram.size() + 1]);
    std::copy(datagram.begin(), datagram.end(), copy.get());
    const uint8_t* data = copy.get();
    const size_t size = datagram.size();
    // The count is compared with the size before the subtraction, which would wrap otherwise. In a
    // 20-byte datagram a range of 9 bytes may start at offset 11 at the latest.
    auto inside = [&](const uint8_t* at, size_t count) { return at >= data && count <= size && at - data <= static_cast<long>(size - count); };

    if (const auto v = readVideoMessage(data, size); v && !inside(v->data, v->header.length)) return "QNV1 data";
    if (const auto f = readVideoFragment(data, size)) {
        if (!inside(f->payload, f->size) || f->index >= f->count) return "QNVU payload";
    }
    if (const auto r = readRepairRequest(data, size)) {
        // Ten bytes and two more for each index must fit: a request read as having three indices
        // needs at least 16 bytes.
        if (10 + 2 * r->indices.size() > size) return "QNVN indices";
        if (r->wholeFrame && !r->indices.empty()) return "QNVN whole frame with indices";
    }
    if (const auto a = readAudioPacket(data, size); a && !inside(a->samples, a->length)) return "QNA1 samples";
    (void)readVideoHeader(data, size);
    (void)readVideoSubscription(data, size);
    (void)readPadReport(data, size);
    (void)readMouseEvent(data, size);
    (void)readKeyEvent(data, size);
    (void)datagramTag(data, size);
    // The results of the last six calls are dropped, so those readers are only run here and no
    // range of theirs is compared.
    return {};
}

TEST(DatagramFuzz, EveryReaderStaysInsideItsDatagram) {
    DatagramFuzz fuzz(20240611);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    uint64_t inputs = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The clock is read once per 256 inputs, so the last batch may run a little past the two
        // seconds.
        for (int i = 0; i < 256; ++i, ++inputs) {
            const Bytes datagram = fuzz.next();
            const std::string broken = readEverything(datagram);
            // The count is the number of inputs that passed before this one. After 41 of them, the
            // 42nd call of next() on the same seed gives the failing datagram again.
            ASSERT_TRUE(broken.empty()) << broken << " after " << inputs << " inputs";
        }
    }
    EXPECT_GT(inputs, 0u);
}

}  // namespace
}  // namespace qn::net
