// Writes Quarn's eighteen built-in interface sounds as WAV files into the folder given as the only
// argument: "<key>.wav" (the standard clip) and "<key>_retro.wav" (the chiptune clip) for each of
// the nine interface events. Every clip is 16-bit mono PCM at 44,100 Hz with the canonical 44-byte
// header, and its length is fixed to the millisecond, so the program's size checks hold.
//
// The waveforms are computed, not recorded: the same source always gives the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

enum class Wave { Sine, Soft, Square, Triangle };

// One tone inside a clip: when it starts and how long it lasts (seconds), its pitch gliding from
// one frequency to another, its loudness and how fast it fades.
struct Tone {
    double start;
    double length;
    double fromHz;
    double toHz;
    double level;
    double decay;  // per second; larger fades faster
    Wave wave;
};

struct Clip {
    const char* file;
    int milliseconds;
    std::vector<Tone> tones;
};

double waveValue(Wave wave, double phase) {
    const double cycle = phase - std::floor(phase);
    switch (wave) {
    case Wave::Sine: return std::sin(2.0 * kPi * cycle);
    case Wave::Soft: return 0.8 * std::sin(2.0 * kPi * cycle) + 0.2 * std::sin(4.0 * kPi * cycle);
    case Wave::Square: return cycle < 0.5 ? 0.6 : -0.6;
    case Wave::Triangle: return cycle < 0.5 ? 4.0 * cycle - 1.0 : 3.0 - 4.0 * cycle;
    }
    return 0.0;
}

std::vector<int16_t> render(const Clip& clip) {
    // The length in seconds times the rate, truncated: the way the clip lengths were first fixed
    // (700 ms is 30,869 samples, since 0.7 x 44,100 falls just short of 30,870 in binary).
    const double seconds = clip.milliseconds / 1000.0;
    const size_t count = static_cast<size_t>(seconds * kRate);
    std::vector<double> mix(count, 0.0);
    for (const Tone& tone : clip.tones) {
        const size_t first = static_cast<size_t>(tone.start * kRate);
        const size_t length = static_cast<size_t>(tone.length * kRate);
        double phase = 0.0;
        for (size_t i = 0; i < length && first + i < count; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double progress = static_cast<double>(i) / static_cast<double>(length);
            const double hz = tone.fromHz + (tone.toHz - tone.fromHz) * progress;
            // A 2 ms attack and a 4 ms release keep the clip free of clicks.
            const double attack = std::min(1.0, t / 0.002);
            const double release = std::min(1.0, (static_cast<double>(length - i) / kRate) / 0.004);
            const double envelope = attack * release * std::exp(-tone.decay * t);
            mix[first + i] += tone.level * envelope * waveValue(tone.wave, phase);
            phase += hz / kRate;
        }
    }
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double v = std::max(-1.0, std::min(1.0, mix[i]));
        samples[i] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
    return samples;
}

void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::string wavFile(const std::vector<int16_t>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out;
    out += "RIFF";
    put32(out, 36 + dataBytes);
    out += "WAVE";
    out += "fmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (int16_t s : samples) put16(out, static_cast<uint16_t>(s));
    return out;
}

// Notes of the clips, in Hz.
constexpr double C5 = 523.25, E5 = 659.25, G5 = 783.99, A5 = 880.0, C6 = 1046.5, E6 = 1318.5, G6 = 1568.0;

std::vector<Clip> clips() {
    const Wave S = Wave::Soft, Q = Wave::Square, T = Wave::Triangle, N = Wave::Sine;
    return {
        // UI Focus: a short, light tick.
        {"move.wav", 50, {{0.0, 0.050, 1400, 1400, 0.25, 60, N}}},
        {"move_retro.wav", 40, {{0.0, 0.040, 1760, 1760, 0.22, 40, Q}}},
        // Game Navigation: a slightly lower, rounder tick.
        {"game_move.wav", 60, {{0.0, 0.060, 980, 900, 0.28, 45, S}}},
        {"game_move_retro.wav", 40, {{0.0, 0.040, 1175, 1175, 0.22, 35, Q}}},
        // Edge Bump: a dull low knock.
        {"edge.wav", 70, {{0.0, 0.070, 220, 160, 0.45, 35, S}}},
        {"edge_retro.wav", 60, {{0.0, 0.060, 147, 110, 0.30, 20, Q}}},
        // Platform Switch: two rising notes.
        {"platform.wav", 120, {{0.0, 0.060, E5, E5, 0.30, 25, S}, {0.055, 0.065, A5, A5, 0.30, 25, S}}},
        {"platform_retro.wav", 100, {{0.0, 0.050, E5, E5, 0.22, 10, Q}, {0.050, 0.050, A5, A5, 0.22, 10, Q}}},
        // Tab Switch: a quick upward sweep.
        {"switch.wav", 100, {{0.0, 0.100, 700, 1050, 0.30, 18, S}}},
        {"switch_retro.wav", 80, {{0.0, 0.080, 660, 1320, 0.20, 10, Q}}},
        // Select: a bright two-note confirm.
        {"select.wav", 200, {{0.0, 0.080, G5, G5, 0.32, 15, S}, {0.070, 0.130, C6, C6, 0.32, 12, S}}},
        {"select_retro.wav", 160, {{0.0, 0.060, G5, G5, 0.22, 5, Q}, {0.060, 0.100, C6, C6, 0.22, 8, Q}}},
        // Open Settings: a gentle rising arpeggio.
        {"settings.wav", 450,
         {{0.0, 0.150, C5, C5, 0.26, 8, S},
          {0.100, 0.150, E5, E5, 0.26, 8, S},
          {0.200, 0.250, G5, G5, 0.26, 7, S}}},
        {"settings_retro.wav", 300,
         {{0.0, 0.100, C5, C5, 0.20, 4, Q}, {0.100, 0.100, E5, E5, 0.20, 4, Q}, {0.200, 0.100, G5, G5, 0.20, 6, Q}}},
        // Game Launch: a rising run into a held chord.
        {"launch.wav", 900,
         {{0.0, 0.120, C5, C5, 0.22, 6, S},
          {0.100, 0.120, E5, E5, 0.22, 6, S},
          {0.200, 0.120, G5, G5, 0.22, 6, S},
          {0.300, 0.600, C6, C6, 0.22, 4, S},
          {0.300, 0.600, E6, E6, 0.12, 4, N},
          {0.300, 0.600, G6, G6, 0.08, 5, N}}},
        {"launch_retro.wav", 700,
         {{0.0, 0.100, C5, C5, 0.18, 3, Q},
          {0.100, 0.100, E5, E5, 0.18, 3, Q},
          {0.200, 0.100, G5, G5, 0.18, 3, Q},
          {0.300, 0.400, C6, C6, 0.18, 3, Q},
          {0.300, 0.400, C5 / 2, C5 / 2, 0.25, 3, T}}},
        // Back: a falling two-note answer.
        {"back.wav", 200, {{0.0, 0.080, C6, C6, 0.30, 15, S}, {0.070, 0.130, G5, G5, 0.30, 12, S}}},
        {"back_retro.wav", 160, {{0.0, 0.060, C6, C6, 0.22, 5, Q}, {0.060, 0.100, G5, G5, 0.22, 8, Q}}},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (const Clip& clip : clips()) {
        const std::string path = std::string(argv[1]) + "/" + clip.file;
        const std::string bytes = wavFile(render(clip));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
