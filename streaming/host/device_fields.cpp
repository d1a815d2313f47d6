/*
 * Decodes text from peers one code point at a time and puts that one decoder to two uses: an id is
 * refused at its first malformed sequence or control character, while a name is repaired and
 * shortened. Both loops end because the decoder moves the position forward on every call. Masking
 * an id is separate: it hashes the bytes as given and validates nothing.
 */
#include "streaming/host/device_fields.h"

#include <cstdint>

#include "foundation/encoding.h"
#include "foundation/text.h"
#include "streaming/host/session.h"

namespace qn::host {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point at text[at], advancing `at`; kInvalid (one byte consumed) for a byte that does not
// start a well-formed sequence (overlong forms, surrogates and values past U+10FFFF included).
char32_t nextCodePoint(const std::string& text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++at;
        return kInvalid;
    }
    if (at + length > text.size()) {
        ++at;
        return kInvalid;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded
            // afresh: C3 41 yields kInvalid, then 'A'.
            ++at;
            return kInvalid;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The shortest-form test needs the assembled value: E0 80 80 has valid continuation bytes but
    // gives 0, below the 0x800 minimum for three bytes.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return kInvalid;
    }
    at += length;
    return value;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

bool acceptableDeviceId(const std::string& id) {
    if (id.size() > kMaxDeviceIdBytes) return false;
    for (size_t at = 0; at < id.size();) {
        char32_t c = nextCodePoint(id, at);
        if (c == kInvalid || isControl(c)) return false;
    }
    return true;
}

bool reservedDeviceId(const std::string& id) {
    return id == kLocalDeviceId;
}

std::string cleanDeviceName(const std::string& name) {
    std::string out;
    size_t characters = 0;
    for (size_t at = 0; at < name.size() && characters < kMaxDeviceNameCharacters;) {
        char32_t c = nextCodePoint(name, at);
        if (c == kInvalid) c = 0xFFFD;
        // Skipped before the count goes up, whereas each U+FFFD put in above does use up one of
        // the 128 characters.
        if (isControl(c)) continue;
        appendUtf8(out, c);
        ++characters;
    }
    return out;
}

std::string maskedDeviceId(const std::string& salt, const std::string& id) {
    return "peer-" + sha256Hex(salt + id).substr(0, 12);
}

}  // namespace qn::host
