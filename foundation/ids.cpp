#include "foundation/ids.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/crypto.h"

namespace qn {
namespace {

// Random bytes drawn from the generator a block at a time: one call per 256 ids instead of one
// per id, which was most of the cost of an id when a scan adds thousands of games. Each thread
// has its own block, so no lock is needed. The program starts other programs only by spawning
// them (never a fork that goes on running this code), so no two processes share a block.
struct RandomBlock {
    unsigned char bytes[4096];
    size_t used = sizeof bytes;
};

bool takeRandomBytes(unsigned char* out, size_t count) {
    thread_local RandomBlock block;
    if (sizeof block.bytes - block.used < count) {
        if (!platform::randomBytes(block.bytes, sizeof block.bytes)) return false;
        block.used = 0;
    }
    std::memcpy(out, block.bytes + block.used, count);
    block.used += count;
    return true;
}

}  // namespace

std::string newGuid() {
    unsigned char b[16];
    if (!takeRandomBytes(b, sizeof b)) {
        // A failing generator must not hand out repeated ids: fall back to the kernel's source.
        std::random_device device;
        for (auto& byte : b) byte = static_cast<unsigned char>(device());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // Upper-case hex in groups of 8, 4, 4, 4 and 12 digits.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(36, '-');
    size_t at = 0;
    for (size_t i = 0; i < sizeof b; ++i) {
        if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
        text[at++] = kHex[b[i] >> 4];
        text[at++] = kHex[b[i] & 0x0F];
    }
    return text;
}

double nowSeconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1e9;
}

int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string formatIsoTime(double seconds) {
    // Far outside any calendar the program shows; also keeps the integer conversion defined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return {};
    const time_t whole = static_cast<time_t>(static_cast<int64_t>(seconds));
    std::tm fields{};
    if (!gmtime_r(&whole, &fields)) return {};
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return std::string(text, length);
}

std::optional<double> parseIsoTime(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const int read =
        std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    if (read < 3) return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = 0;
    errno = 0;
    const time_t result = timegm(&fields);
    if (result == static_cast<time_t>(-1) && errno == EOVERFLOW) return std::nullopt;
    return static_cast<double>(result);
}

}  // namespace qn
