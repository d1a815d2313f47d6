#pragma once
// The picture messages between the host and its viewers. Little-endian, each opening with a
// four-byte tag:
// - QNV1, one encoded frame: tag, H.264 byte count (uint32), keyframe byte (uint8; bit 7 with a
//   count of 0 marks the end of a TCP stream), width and height (uint16), then the H.264 bytes
//   (13-byte header). Back to back on TCP 28766.
// - QNVU, one fragment of a QNV1 message on UDP 28770: tag, frame id (uint32), index and count
//   (uint16), flags (bit 0 keyframe, bit 1 repair resend), a reserved 0, then up to 1200 bytes of
//   the whole message, header included.
// - From the viewer on UDP 28770: QNVS subscribe (optional flag byte, bit 0: the picture comes
//   over UDP, pause TCP), QNVN repair request (frame id, uint16 n, n uint16 indices; n = 65535
//   asks for the whole frame), QNVK keyframe request, QNVX leave, QNVR what arrived (uint32
//   counts since the viewer subscribed of the bytes of the QNVU datagrams it received, without and
//   with the repair flag, and of the whole pictures it put back together, then the newest fragment
//   it received: frame id, uint16 index; 22 bytes, a few times a second). The host answers each
//   QNVS with the 4 bytes QNVA.
// Readers check the length before every field; a message they do not accept gives nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "streaming/net/byte_order.h"
#include "streaming/net/datagram_tag.h"

namespace qn::net {

constexpr uint32_t kVideoFrameTag = tagValue("QNV1");
constexpr uint32_t kVideoFragmentTag = tagValue("QNVU");
constexpr uint32_t kVideoSubscribeTag = tagValue("QNVS");
constexpr uint32_t kVideoSubscribedTag = tagValue("QNVA");
constexpr uint32_t kVideoRepairTag = tagValue("QNVN");
constexpr uint32_t kKeyframeRequestTag = tagValue("QNVK");
constexpr uint32_t kVideoLeaveTag = tagValue("QNVX");
constexpr uint32_t kVideoArrivalsTag = tagValue("QNVR");

constexpr size_t kVideoHeaderSize = 13;
constexpr size_t kFragmentHeaderSize = 14;
constexpr size_t kFragmentPayloadSize = 1200;
constexpr size_t kMaxFragmentSize = kFragmentHeaderSize + kFragmentPayloadSize;  // 1214
// A message cut into more fragments than a uint16 count can name cannot travel over UDP.
constexpr size_t kMaxFragmentedMessageSize = size_t{65535} * kFragmentPayloadSize;

constexpr uint8_t kFragmentKeyframe = 0x01;
constexpr uint8_t kFragmentRepair = 0x02;
constexpr uint16_t kRepairWholeFrame = 0xFFFF;

struct VideoHeader {
    uint32_t length = 0;  // H.264 bytes after the header
    uint8_t keyframeByte = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    bool keyframe() const { return (keyframeByte & 0x01) != 0; }
    // The TCP end-of-stream marker: no data and bit 7 of the keyframe byte.
    bool endOfStream() const { return length == 0 && (keyframeByte & 0x80) != 0; }
};

void writeVideoHeader(const VideoHeader& header, uint8_t (&out)[kVideoHeaderSize]);
// A whole QNV1 message: the header (its length set to `size`) and the H.264 bytes.
std::vector<uint8_t> makeVideoMessage(bool keyframe, uint16_t width, uint16_t height, const uint8_t* data,
                                      size_t size);
// The header of a QNV1 message (13 bytes at least, tag "QNV1"); the data may still be missing, as
// on TCP, where the reader takes the header first and then `length` bytes.
std::optional<VideoHeader> readVideoHeader(const uint8_t* data, size_t size);

struct VideoMessageView {
    VideoHeader header;
    const uint8_t* data = nullptr;  // header.length H.264 bytes inside the message read
};

// A whole QNV1 message: nothing unless all `length` data bytes are there; bytes past them are
// ignored.
std::optional<VideoMessageView> readVideoMessage(const uint8_t* data, size_t size);

// Fragments a message of `size` bytes needs: size / 1200 rounded up, at least 1; 0 when it is too
// large for a uint16 count.
size_t fragmentCount(size_t size);
// Fragment `index` of a message: the bytes from index * 1200 to the smaller of the message size
// and (index + 1) * 1200. The caller keeps index below fragmentCount(size).
std::vector<uint8_t> makeVideoFragment(uint32_t frameId, uint16_t index, uint16_t count, uint8_t flags,
                                       const uint8_t* message, size_t size);
// Every fragment of a message, in index order; empty when the message is too large to fragment.
std::vector<std::vector<uint8_t>> fragmentVideoMessage(uint32_t frameId, const uint8_t* message, size_t size,
                                                       bool keyframe);
// The same fragment with the repair flag set (bit 1 of byte 12); the stored one is left alone.
std::vector<uint8_t> asRepairFragment(std::vector<uint8_t> fragment);

struct VideoFragmentView {
    uint32_t frameId = 0;
    uint16_t index = 0;
    uint16_t count = 0;
    uint8_t flags = 0;
    const uint8_t* payload = nullptr;  // to the end of the datagram
    size_t size = 0;

    bool keyframe() const { return (flags & kFragmentKeyframe) != 0; }
    bool repair() const { return (flags & kFragmentRepair) != 0; }
};

// A QNVU of 14 bytes or more whose count is not 0 and whose index is below the count.
std::optional<VideoFragmentView> readVideoFragment(const uint8_t* data, size_t size);

// QNVS: 5 bytes, the flag byte 1 when the viewer takes its picture over UDP.
std::array<uint8_t, 5> makeVideoSubscription(bool pictureOverUdp);
// Whether a QNVS asks to pause TCP (bit 0 of its optional byte 4); nothing for another message.
std::optional<bool> readVideoSubscription(const uint8_t* data, size_t size);

// QNVR: what reached a viewer over UDP since it subscribed. The counts wrap at 2^32.
struct ArrivalReport {
    uint32_t bytes = 0;  // of the QNVU datagrams it received as sent
    uint32_t repairBytes = 0;  // of those with the repair flag (repairs, and copies that fill a link)
    uint32_t pictures = 0;  // whole pictures it put back together
    uint32_t newestFrame = 0;  // the newest fragment it received: its frame id and index
    uint16_t newestIndex = 0;
    bool operator==(const ArrivalReport&) const = default;
};
constexpr size_t kArrivalReportSize = 22;
std::array<uint8_t, kArrivalReportSize> makeArrivalReport(const ArrivalReport& report);
// A QNVR of 22 bytes or more (a key may follow); nothing for another message.
std::optional<ArrivalReport> readArrivalReport(const uint8_t* data, size_t size);

struct RepairRequest {
    uint32_t frameId = 0;
    bool wholeFrame = false;  // n = 65535: every fragment
    std::vector<uint16_t> indices;  // those lying wholly inside the datagram, in datagram order
};

// QNVN for a list of indices, or for the whole frame (n = 65535 and no index).
std::vector<uint8_t> makeRepairRequest(uint32_t frameId, const std::vector<uint16_t>& indices);
std::vector<uint8_t> makeWholeFrameRepairRequest(uint32_t frameId);
// A QNVN of 10 bytes or more. Of the n indices announced only those wholly inside the datagram
// are read (index i when the datagram has at least 12 + 2i bytes).
std::optional<RepairRequest> readRepairRequest(const uint8_t* data, size_t size);

}  // namespace qn::net
