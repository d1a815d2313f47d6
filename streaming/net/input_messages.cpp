/*
 * Packs mouse and key events into fixed-size datagrams and reads them back, both directions using
 * the same byte offsets. The readers test the size before touching the tag and pass field values
 * on unjudged.
 */
#include "streaming/net/input_messages.h"

namespace qn::net {

std::array<uint8_t, kMouseEventSize> makeMouseEvent(const MouseEvent& event) {
    std::array<uint8_t, kMouseEventSize> bytes{};
    putU32(bytes.data(), kMouseEventTag);
    bytes[4] = event.action;
    bytes[5] = event.button;
    // The casts keep the bit pattern: a dx of -1 goes out as FF FF, and the reader's cast to
    // int16_t makes it -1 again.
    putU16(bytes.data() + 6, static_cast<uint16_t>(event.dx));
    putU16(bytes.data() + 8, static_cast<uint16_t>(event.dy));
    putU16(bytes.data() + 10, static_cast<uint16_t>(event.wheel));
    return bytes;
}

std::array<uint8_t, kKeyEventSize> makeKeyEvent(const KeyEvent& event) {
    std::array<uint8_t, kKeyEventSize> bytes{};
    putU32(bytes.data(), kKeyEventTag);
    bytes[4] = event.down ? 1 : 0;
    // Bytes 5 and 7 keep the zeros of the initialiser.
    bytes[6] = event.key;
    return bytes;
}

std::optional<MouseEvent> readMouseEvent(const uint8_t* data, size_t size) {
    if (size < kMouseEventSize || getU32(data) != kMouseEventTag) return std::nullopt;
    return MouseEvent{data[4], data[5], static_cast<int16_t>(getU16(data + 6)), static_cast<int16_t>(getU16(data + 8)),
                      static_cast<int16_t>(getU16(data + 10))};
}

std::optional<KeyEvent> readKeyEvent(const uint8_t* data, size_t size) {
    if (size < kKeyEventSize || getU32(data) != kKeyEventTag) return std::nullopt;
    return KeyEvent{data[4] != 0, data[6]};
}

}  // namespace qn::net
