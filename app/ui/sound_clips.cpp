/*
 * Finds the WAV image built in for an event id and applies a volume to such an image by rewriting
 * its samples in place. The clip table points at byte arrays defined outside, and a lookup gives a
 * view of one of them without copying. The scaling first checks the RIFF/WAVE marks, then walks
 * the chunks through two little-endian readers. Those readers check no bounds themselves, so the
 * walk tests each offset against the image's length first.
 */
#include "app/ui/sound_clips.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qn::resources {
#define QN_SOUND_RESOURCE(name)                 \
    extern const unsigned char name[];          \
    extern const std::size_t name##Size;        \
    extern const unsigned char name##_retro[];  \
    extern const std::size_t name##_retroSize;
QN_SOUND_RESOURCE(sound_move)
QN_SOUND_RESOURCE(sound_game_move)
QN_SOUND_RESOURCE(sound_edge)
QN_SOUND_RESOURCE(sound_platform)
QN_SOUND_RESOURCE(sound_switch)
QN_SOUND_RESOURCE(sound_select)
QN_SOUND_RESOURCE(sound_settings)
QN_SOUND_RESOURCE(sound_launch)
QN_SOUND_RESOURCE(sound_back)
#undef QN_SOUND_RESOURCE
}  // namespace qn::resources

namespace qn::sounds {
namespace {

struct ClipPair {
    const unsigned char* standard;
    // The sizes are held by address because their values are defined elsewhere: an address is a
    // constant the table can be built from, and the size is read when a clip is asked for.
    const std::size_t* standardSize;
    const unsigned char* retro;
    const std::size_t* retroSize;
};

#define QN_SOUND_CLIPS(name) \
    {resources::name, &resources::name##Size, resources::name##_retro, &resources::name##_retroSize}
// The position is the event id, in the order of the Event enum: 0 is sound_move, 8 is sound_back.
const ClipPair clips[9] = {
    QN_SOUND_CLIPS(sound_move),     QN_SOUND_CLIPS(sound_game_move), QN_SOUND_CLIPS(sound_edge),
    QN_SOUND_CLIPS(sound_platform), QN_SOUND_CLIPS(sound_switch),    QN_SOUND_CLIPS(sound_select),
    QN_SOUND_CLIPS(sound_settings), QN_SOUND_CLIPS(sound_launch),    QN_SOUND_CLIPS(sound_back),
};
#undef QN_SOUND_CLIPS

uint32_t read32(const std::string& b, size_t at) {
    // Each byte passes through unsigned char first, since a negative char would spread its sign:
    // 0x88 would become 0xFFFFFF88 and spoil the upper bytes.
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint16_t read16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

std::string_view builtInClip(int event, bool retro) {
    if (event < 0 || event > 8) return {};
    const ClipPair& pair = clips[event];
    return retro ? std::string_view(reinterpret_cast<const char*>(pair.retro), *pair.retroSize)
                 : std::string_view(reinterpret_cast<const char*>(pair.standard), *pair.standardSize);
}

bool looksLikeWav(const std::string& bytes) {
    return bytes.size() > 11 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0;
}

void scaleWavVolume(std::string& wav, double volume) {
    if (wav.size() < 20 || !looksLikeWav(wav)) return;
    bool pcm = false;
    int bits = 0;
    size_t at = 12;
    // Each chunk: 4-byte id, 32-bit little-endian body size, the body, a pad byte after odd sizes.
    while (at + 8 <= wav.size()) {
        const std::string id = wav.substr(at, 4);
        const uint64_t size = read32(wav, at + 4);
        const size_t body = at + 8;
        // A "fmt " chunk without 16 bytes left in the image is passed over; pcm then stays false
        // and no samples are touched.
        if (id == "fmt " && body + 16 <= wav.size()) {
            pcm = read16(wav, body) == 1;
            bits = read16(wav, body + 14);
        } else if (id == "data" && pcm) {
            // A declared size that runs past the image is cut to its real end.
            const size_t end = static_cast<size_t>(std::min<uint64_t>(body + size, wav.size()));
            if (bits == 16) {
                // The i + 1 test leaves a lone last byte alone.
                for (size_t i = body; i + 1 < end; i += 2) {
                    const auto s = static_cast<int16_t>(read16(wav, i));
                    // Halves round away from zero: 3 at 0.5 gives 1.5, stored as 2, and -3 gives
                    // -2. The result fits 16 bits as long as volume is within 0 to 1.
                    const auto scaled = static_cast<uint16_t>(static_cast<int16_t>(std::lround(s * volume)));
                    wav[i] = static_cast<char>(scaled & 0xFF);
                    wav[i + 1] = static_cast<char>(scaled >> 8);
                }
            } else if (bits == 8) {
                for (size_t i = body; i < end; ++i) {
                    const int u = static_cast<unsigned char>(wav[i]);
                    // 8-bit samples are unsigned with silence at 128, so the distance from 128 is
                    // scaled: 131 at 0.5 becomes 128 + 2 = 130.
                    wav[i] = static_cast<char>(static_cast<int>(std::lround((u - 128) * volume)) + 128);
                }
            }
            return;
        }
        at = body + static_cast<size_t>(size) + (size & 1);
    }
}

}  // namespace qn::sounds
