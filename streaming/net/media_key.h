#pragma once
// The secret a host hands a device with its stream (over the device's own TCP connection: the
// stream start answer, or a remote co-op welcome), which the device's control datagrams to the
// picture and sound ports carry, so that the host can tell them from datagrams forged in its name:
// a datagram's source address and port prove nothing, anyone on the network can send them.
//
// A device that says so at its stream start sends the key with its input to the host's input port
// too (controller, mouse and keys), so that its pad and this PC's keys are its own as well.
//
// On the wire the key follows what the message itself holds, as a trailer of 20 bytes: the marker
// "QNMK", then the 16 bytes of the key. What the message holds: QNVS its tag and flag byte (5
// bytes; a keyed subscription always has the flag byte), QNVN its 10-byte head and its n indices
// (none when n is 65535), QNVR its 22 bytes, QNVK, QNVX and QNAS their tag; QNG1 its 33 bytes,
// QNI1 its 13 and QNK1 its 8. A datagram carries a key only when the trailer comes exactly there
// and ends it. A host that knows nothing of keys reads past the trailer: QNVK, QNVX, QNAS, QNG1,
// QNI1 and QNK1 ignore further bytes, QNVS reads only its flag byte, QNVN only the n indices it
// announces and QNVR only its counts (one that knows nothing of QNVR ignores it).
//
// In JSON the key is 32 lower-case hexadecimal digits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "streaming/net/byte_order.h"

namespace qn::net {

constexpr size_t kMediaKeySize = 16;
using MediaKey = std::array<uint8_t, kMediaKeySize>;

constexpr uint32_t kMediaKeyMarker = tagValue("QNMK");
constexpr size_t kMediaKeyTrailerSize = 4 + kMediaKeySize;

// A fresh key from the cryptographic random source; nothing when it cannot give one.
std::optional<MediaKey> newMediaKey();
std::string mediaKeyText(const MediaKey& key);
// The key of its text form; nothing unless it is exactly 32 hexadecimal digits (either case).
std::optional<MediaKey> readMediaKeyText(const std::string& text);
// Whether two keys are equal, compared in constant time.
bool sameMediaKey(const MediaKey& a, const MediaKey& b);

// The bytes of a control or input datagram (QNVS, QNVN, QNVR, QNVK, QNVX, QNAS, QNG1, QNI1, QNK1)
// before where its key goes; nothing for any other message, or one too short to hold what it must.
std::optional<size_t> keyedMessageBody(const uint8_t* data, size_t size);
// The control datagram with its key appended (nothing appended without a key).
std::vector<uint8_t> withMediaKey(const uint8_t* data, size_t size, const std::optional<MediaKey>& key);
// The key a control datagram carries; nothing when it carries none.
std::optional<MediaKey> carriedMediaKey(const uint8_t* data, size_t size);

}  // namespace qn::net
