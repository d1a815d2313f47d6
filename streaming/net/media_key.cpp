/*
 * Makes media keys, converts them to and from text, and attaches them to or finds them in
 * datagrams. Where a key may sit depends on the message in front of it: keyedMessageBody works out
 * that length from the tag, and carriedMediaKey accepts a trailer only at that offset.
 */
#include "streaming/net/media_key.h"

#include "foundation/encoding.h"
#include "platform/crypto.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/input_messages.h"
#include "streaming/net/pad_report.h"
#include "streaming/net/video_messages.h"

namespace qn::net {

std::optional<MediaKey> newMediaKey() {
    MediaKey key{};
    if (!platform::randomBytes(key.data(), key.size())) return std::nullopt;
    return key;
}

std::string mediaKeyText(const MediaKey& key) {
    // The string serves as a byte container here; built from a range, it keeps zero bytes too.
    return toHex(std::string(key.begin(), key.end()));
}

std::optional<MediaKey> readMediaKeyText(const std::string& text) {
    if (text.size() != 2 * kMediaKeySize) return std::nullopt;
    MediaKey key{};
    for (size_t i = 0; i < kMediaKeySize; ++i) {
        // A negative value marks a character that is no hex digit, so both must be checked before
        // the shift. "0a" gives 0 << 4 | 10 = 10.
        const int high = hexDigitValue(text[2 * i]), low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return key;
}

bool sameMediaKey(const MediaKey& a, const MediaKey& b) {
    return platform::sameBytes(a.data(), b.data(), kMediaKeySize);
}

std::optional<size_t> keyedMessageBody(const uint8_t* data, size_t size) {
    switch (datagramTag(data, size)) {
        case kVideoSubscribeTag:
            if (size < 5) return std::nullopt;
            return 5;
        case kVideoRepairTag: {
            if (size < 10) return std::nullopt;
            const uint16_t n = getU16(data + 8);
            // The length follows the announced n, not the bytes present: n = 3 gives 16 even if
            // fewer arrived. The exact size comparison in carriedMediaKey catches the difference.
            return n == kRepairWholeFrame ? size_t{10} : 10 + 2 * size_t{n};
        }
        case kVideoArrivalsTag:
            if (size < kArrivalReportSize) return std::nullopt;
            return kArrivalReportSize;
        case kKeyframeRequestTag:
        case kVideoLeaveTag:
        case kAudioSubscribeTag:
            return 4;
        case kPadReportTag:
            if (size < kPadReportSize) return std::nullopt;
            return kPadReportSize;
        case kMouseEventTag:
            if (size < kMouseEventSize) return std::nullopt;
            return kMouseEventSize;
        case kKeyEventTag:
            if (size < kKeyEventSize) return std::nullopt;
            return kKeyEventSize;
        default:
            return std::nullopt;
    }
}

std::vector<uint8_t> withMediaKey(const uint8_t* data, size_t size, const std::optional<MediaKey>& key) {
    std::vector<uint8_t> bytes(data, data + size);
    if (!key) return bytes;
    bytes.resize(size + kMediaKeyTrailerSize);
    putU32(bytes.data() + size, kMediaKeyMarker);
    // The key goes 4 bytes past the message's end, behind the marker. Nothing here checks the
    // message's kind or length.
    std::copy(key->begin(), key->end(), bytes.begin() + static_cast<ptrdiff_t>(size) + 4);
    return bytes;
}

std::optional<MediaKey> carriedMediaKey(const uint8_t* data, size_t size) {
    const std::optional<size_t> body = keyedMessageBody(data, size);
    // The size must match before the marker is read, which keeps that read inside the datagram. A
    // 4-byte message needs exactly 4 + 20 = 24 bytes.
    if (!body || size != *body + kMediaKeyTrailerSize || getU32(data + *body) != kMediaKeyMarker) return std::nullopt;
    MediaKey key{};
    std::copy(data + *body + 4, data + size, key.begin());
    return key;
}

}  // namespace qn::net
