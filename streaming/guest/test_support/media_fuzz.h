/*
 * Builds six small encoded pictures and one sound packet once, then damages copies of them and
 * feeds these to the readers. run hands readOne to runFuzz, and readOne draws one of five checks,
 * which return an empty text when the limits held and a description when one broke. The choices
 * come from one generator, so a draw added or moved changes the inputs that follow it for the same
 * seed. The decoder is kept from one input to the next, while the reassembly and the sound player
 * are made anew.
 */
#pragma once
// Test and benchmark support (included by them only): a fixed-seed loop that throws random and
// mutated input at the guest's readers of the host's media: streams of QNVU fragments through the
// reassembly and its repair, QNA1 packets through the sound player, the TCP picture and sound
// framings, and H.264 access units through the decoder. Each input must give an answer or be
// refused, never a crash, and what comes out must stay within its limits; a broken limit is
// returned as a text.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "streaming/guest/audio_player.h"
#include "streaming/guest/frame_reassembly.h"
#include "streaming/guest/h264_decoder.h"
#include "streaming/guest/test_support/reader_fuzz.h"
#include "streaming/guest/tcp_framing.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/video_messages.h"
#include "platform/linux/video_encoder/test_support/test_units.h"

namespace qn::guest {

class MediaFuzz {
public:
    explicit MediaFuzz(uint32_t seed) : random_(seed) {
        test::TestUnits encoder(128, 96);
        for (int n = 0; n < 6; ++n) {
            // Pictures 0 and 4 are the keyframes. fragmentStream flags its fragments by the same
            // two positions, so the two places must change together.
            const bool key = n == 0 || n == 4;
            units_.push_back(encoder.encode(test::movingPicture(128, 96, n), key));
            messages_.push_back(net::makeVideoMessage(key, 128, 96, units_.back().data(), units_.back().size()));
        }
        std::vector<uint8_t> pcm(1920);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
        audio_ = net::makeAudioPacket(pcm.data(), pcm.size());
    }

    // For a time (std::chrono::milliseconds) or a number of inputs (uint64_t).
    template <typename Limit>
    FuzzResult run(Limit limit) {
        return runFuzz(limit, 16, [this] { return readOne(); });
    }

    // One input through one reader, chosen at random.
    std::string readOne() {
        // Of eight equal draws three go to the fragments, two to the decoder and one to each of
        // the others.
        switch (random_() % 8) {
        case 0: case 1: case 2: return fragmentStream();
        case 3: return soundPackets();
        case 4: return pictureStream();
        case 5: return soundStream();
        default: return accessUnit();
        }
    }

private:
    // Works on its own copy, so the stored samples stay whole. It makes zero to three edits, so at
    // least about one copy in four comes back unchanged.
    std::vector<uint8_t> mutated(std::vector<uint8_t> bytes) {
        const int edits = static_cast<int>(random_() % 4);
        for (int e = 0; e < edits; ++e) {
            // Position 0 serves for an empty input, where cutting and inserting still work and the
            // other two edits hold back.
            const size_t at = bytes.empty() ? 0 : random_() % bytes.size();
            switch (random_() % 4) {
            case 0: if (!bytes.empty()) bytes[at] = static_cast<uint8_t>(random_()); break;
            // Flips one bit, in the first 16 bytes only; a position past them leaves the input as
            // it was.
            case 1: if (!bytes.empty() && at < 16) bytes[at] ^= static_cast<uint8_t>(1u << (random_() % 8)); break;
            case 2: bytes.resize(at); break;
            default: bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(random_())); break;
            }
        }
        return bytes;
    }

    std::string fragmentStream() {
        std::string broken;
        // Declared before the reassembly, as `broken` is, because the callbacks hold references to
        // both.
        std::vector<std::vector<uint8_t>> sent;
        FrameReassembly reassembly({
            [&](const std::vector<uint8_t>& d) { sent.push_back(d); },
            [&](std::vector<uint8_t>&& m, bool) {
                const auto view = net::readVideoMessage(m.data(), m.size());
                if (!view || view->header.length == 0 || m.size() != net::kVideoHeaderSize + view->header.length) {
                    // A callback cannot end the check itself, so the text is kept here: it stops
                    // the loop over the frames and is returned at the end.
                    broken = "the reassembly delivered a message that is not a whole QNV1";
                }
            },
            nullptr,
        });
        // A clock of the check's own, moved on by 0 to 29 after each fragment that is not lost, so
        // time passes for maintain without waiting.
        int64_t now = 0;
        const uint32_t base = static_cast<uint32_t>(random_());
        const int frames = 1 + static_cast<int>(random_() % 40);
        for (int f = 0; f < frames && broken.empty(); ++f) {
            const auto& message = messages_[static_cast<size_t>(f) % messages_.size()];
            // About one frame in sixteen gets an unrelated id. The others count up from a random
            // base, and the unsigned sum may wrap past the largest id to 0.
            const uint32_t id =
                random_() % 16 == 0 ? static_cast<uint32_t>(random_()) : base + static_cast<uint32_t>(f);
            auto fragments = net::fragmentVideoMessage(id, message.data(), message.size(), f % 6 == 0 || f % 6 == 4);
            std::shuffle(fragments.begin(), fragments.end(), random_);
            for (auto& fragment : fragments) {
                if (random_() % 10 == 0) continue;  // lost
                // One in four goes through mutated, which may make no edit, so at most about three
                // in sixteen really change.
                const auto datagram = random_() % 4 == 0 ? mutated(fragment) : fragment;
                if (const auto view = net::readVideoFragment(datagram.data(), datagram.size())) {
                    reassembly.onFragment(*view, now);
                }
                now += static_cast<int64_t>(random_() % 30);
                reassembly.maintain(now);
                if (reassembly.frames().size() > 241) return "the reassembly holds more than 241 frames";
            }
        }
        for (const auto& d : sent) {
            const uint32_t tag = net::datagramTag(d.data(), d.size());
            if (tag == net::kKeyframeRequestTag) continue;
            const auto request = net::readRepairRequest(d.data(), d.size());
            if (tag != net::kVideoRepairTag || !request) return "the reassembly sent a datagram that is no request";
            // A request for the whole frame needs no list; any other must name 1 to 600 fragments.
            if (!request->wholeFrame && (request->indices.empty() || request->indices.size() > 600)) {
                return "a repair request lists " + std::to_string(request->indices.size()) + " fragments";
            }
        }
        return broken;
    }

    std::string soundPackets() {
        AudioPlayer player(steadyGuestClock(), [](int, int, platform::AudioFill, std::string&) {
            return std::make_unique<platform::AudioStream>();
        });
        for (int i = 0; i < 6; ++i) {
            auto packet = mutated(audio_);
            // Bytes 8 to 10 get extra changes, each overwrite half the time. The sizes are checked
            // first because mutated may have cut the packet shorter.
            if (packet.size() > 10 && random_() % 2) packet[10] = static_cast<uint8_t>(random_() % 9);
            if (packet.size() > 9 && random_() % 2) net::putU16(packet.data() + 8, static_cast<uint16_t>(random_()));
            player.push(packet.data(), packet.size());
            std::vector<int16_t> out(2 * 1000);
            player.fill(out.data(), 1 + static_cast<int>(random_() % 1000));
            if (player.bufferedFrames() > player.maxFillFrames()) return "the sound buffer passed its fill";
        }
        return {};
    }

    // A byte source over a buffer for the TCP framings.
    static ByteReader over(const std::vector<uint8_t>& data, size_t& at) {
        // All or nothing: when too little is left it gives false and `at` stays. `at` never passes
        // the end, so the subtraction cannot wrap. Both are held by reference, so readers made one
        // after another go on in the same stream.
        return [&data, &at](uint8_t* into, size_t size) {
            if (data.size() - at < size) return false;
            std::memcpy(into, data.data() + at, size);
            at += size;
            return true;
        };
    }

    std::string pictureStream() {
        std::vector<uint8_t> stream;
        for (int i = 0; i < 3; ++i) {
            // The messages are joined without a gap, so a wrong length in one can also put the
            // reader out of step for those behind it.
            const auto m = mutated(messages_[random_() % messages_.size()]);
            stream.insert(stream.end(), m.begin(), m.end());
        }
        size_t at = 0;
        std::vector<uint8_t> message;
        for (int guard = 0; guard < 10 && readVideoStreamMessage(over(stream, at), message) == VideoStreamItem::Message;
             ++guard) {
            if (message.size() > net::kVideoHeaderSize + kMaxTcpVideoBytes) return "a TCP picture passed 8 MiB";
        }
        return {};
    }

    std::string soundStream() {
        std::vector<uint8_t> stream;
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> record(4);
            net::putU32(record.data(), static_cast<uint32_t>(audio_.size()));
            record.insert(record.end(), audio_.begin(), audio_.end());
            // Damaged only after the length was put in front, so the prefix can be wrong as well
            // as the packet.
            record = mutated(record);
            stream.insert(stream.end(), record.begin(), record.end());
        }
        size_t at = 0;
        std::vector<uint8_t> packet;
        for (int guard = 0; guard < 10 && readAudioStreamRecord(over(stream, at), packet); ++guard) {
            if (packet.size() < 11 || packet.size() > 512000) return "a TCP sound record left its limits";
        }
        return {};
    }

    std::string accessUnit() {
        // One in eight is the untouched first keyframe, which gives the kept decoder a whole
        // picture that needs no earlier one.
        const auto unit = random_() % 8 == 0 ? units_[0] : mutated(units_[random_() % units_.size()]);
        const auto message = net::makeVideoMessage(false, 128, 96, unit.data(), unit.size());
        if (!decoder_.init(128, 96)) return "the decoder could not be opened";
        std::vector<uint8_t> pixels;
        int width = 0, height = 0;
        // A refusal is a good answer, so only a picture that was given is checked. At four bytes a
        // pixel, 128 by 96 needs 49152; the cast comes first so that the product is not taken in
        // int.
        if (decoder_.decode(unit.data(), unit.size(), false, pixels, width, height) &&
            (width <= 0 || height <= 0 || width > 8192 || height > 8192 ||
             pixels.size() != static_cast<size_t>(width) * height * 4)) {
            return "the decoder gave a picture whose size does not match its pixels";
        }
        return {};
    }

    std::mt19937 random_;
    // Entry n of messages_ wraps entry n of units_.
    std::vector<std::vector<uint8_t>> units_;
    std::vector<std::vector<uint8_t>> messages_;
    std::vector<uint8_t> audio_;
    H264Decoder decoder_;
};

}  // namespace qn::guest
