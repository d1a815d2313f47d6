/*
 * Builds and reads the picture stream's messages and the control datagrams that go with it. A
 * video message is a header followed by its data; fragmentVideoMessage cuts such a message into
 * numbered datagrams. Repair requests name a frame and either some fragment indices or the whole
 * frame, while subscriptions and arrival reports are small fixed layouts. The readers check tag
 * and length before the fields and return nothing on a mismatch, and the views they return point
 * into the caller's buffer.
 */
#include "streaming/net/video_messages.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace qn::net {

void writeVideoHeader(const VideoHeader& header, uint8_t (&out)[kVideoHeaderSize]) {
    putU32(out, kVideoFrameTag);
    putU32(out + 4, header.length);
    out[8] = header.keyframeByte;
    // The fields are packed without padding, so width and height sit at the odd offsets 9 and 11.
    putU16(out + 9, header.width);
    putU16(out + 11, header.height);
}

std::vector<uint8_t> makeVideoMessage(bool keyframe, uint16_t width, uint16_t height, const uint8_t* data,
                                      size_t size) {
    // The header's length field has 32 bits; a larger size would be cut by the cast below.
    assert(size <= UINT32_MAX);
    std::vector<uint8_t> message(kVideoHeaderSize + size);
    uint8_t header[kVideoHeaderSize];
    writeVideoHeader(VideoHeader{static_cast<uint32_t>(size), static_cast<uint8_t>(keyframe ? 1 : 0), width, height},
                     header);
    std::memcpy(message.data(), header, kVideoHeaderSize);
    if (size > 0) std::memcpy(message.data() + kVideoHeaderSize, data, size);
    return message;
}

std::optional<VideoHeader> readVideoHeader(const uint8_t* data, size_t size) {
    if (size < kVideoHeaderSize || getU32(data) != kVideoFrameTag) return std::nullopt;
    return VideoHeader{getU32(data + 4), data[8], getU16(data + 9), getU16(data + 11)};
}

std::optional<VideoMessageView> readVideoMessage(const uint8_t* data, size_t size) {
    const auto header = readVideoHeader(data, size);
    // The header check comes first, so the subtraction cannot go below zero. Bytes beyond the
    // announced length are accepted.
    if (!header || size - kVideoHeaderSize < header->length) return std::nullopt;
    return VideoMessageView{*header, data + kVideoHeaderSize};
}

size_t fragmentCount(size_t size) {
    // Zero means too large to fragment, and fragmentVideoMessage then returns an empty list.
    if (size > kMaxFragmentedMessageSize) return 0;
    // Rounds up: a message one byte longer than a full payload takes two fragments. The max gives
    // an empty message one fragment instead of none.
    return std::max<size_t>(1, (size + kFragmentPayloadSize - 1) / kFragmentPayloadSize);
}

std::vector<uint8_t> makeVideoFragment(uint32_t frameId, uint16_t index, uint16_t count, uint8_t flags,
                                       const uint8_t* message, size_t size) {
    // Both ends are clamped to the message, so the last fragment takes what is left and an index
    // past the end gives a bare header. Widening index first keeps the product in size_t.
    const size_t begin = std::min(size, size_t{index} * kFragmentPayloadSize);
    const size_t end = std::min(size, begin + kFragmentPayloadSize);
    std::vector<uint8_t> fragment(kFragmentHeaderSize + (end - begin));
    putU32(fragment.data(), kVideoFragmentTag);
    putU32(fragment.data() + 4, frameId);
    putU16(fragment.data() + 8, index);
    putU16(fragment.data() + 10, count);
    fragment[12] = flags;
    // Sent as zero; readVideoFragment does not look at this byte.
    fragment[13] = 0;
    if (end > begin) std::memcpy(fragment.data() + kFragmentHeaderSize, message + begin, end - begin);
    return fragment;
}

std::vector<std::vector<uint8_t>> fragmentVideoMessage(uint32_t frameId, const uint8_t* message, size_t size,
                                                       bool keyframe) {
    const size_t count = fragmentCount(size);
    std::vector<std::vector<uint8_t>> fragments;
    fragments.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        // Each fragment repeats the count and the keyframe flag, so whichever arrives first tells
        // how many belong to the frame.
        fragments.push_back(makeVideoFragment(frameId, static_cast<uint16_t>(index), static_cast<uint16_t>(count),
                                              keyframe ? kFragmentKeyframe : 0, message, size));
    }
    return fragments;
}

std::vector<uint8_t> asRepairFragment(std::vector<uint8_t> fragment) {
    // The parameter is a copy, so a caller that passes an lvalue keeps its fragment unmarked. The
    // OR leaves the keyframe flag in place, and anything too short to have a flags byte comes back
    // unchanged.
    if (fragment.size() > 12) fragment[12] |= kFragmentRepair;
    return fragment;
}

std::optional<VideoFragmentView> readVideoFragment(const uint8_t* data, size_t size) {
    if (size < kFragmentHeaderSize || getU32(data) != kVideoFragmentTag) return std::nullopt;
    // No payload length is sent: everything after the header is payload.
    VideoFragmentView view{getU32(data + 4), getU16(data + 8), getU16(data + 10), data[12],
                           data + kFragmentHeaderSize, size - kFragmentHeaderSize};
    // Indices run from 0 to count - 1, so index 3 of 3 is refused. Code using the view can rely on
    // index being below count.
    if (view.count == 0 || view.index >= view.count) return std::nullopt;
    return view;
}

std::array<uint8_t, 5> makeVideoSubscription(bool pictureOverUdp) {
    std::array<uint8_t, 5> bytes{};
    putU32(bytes.data(), kVideoSubscribeTag);
    bytes[4] = pictureOverUdp ? 1 : 0;
    return bytes;
}

std::array<uint8_t, kArrivalReportSize> makeArrivalReport(const ArrivalReport& report) {
    std::array<uint8_t, kArrivalReportSize> datagram{};
    putU32(datagram.data(), kVideoArrivalsTag);
    // Four 32-bit fields follow the tag at 4, 8, 12 and 16, then a 16-bit one at 20, 22 bytes in
    // all.
    putU32(datagram.data() + 4, report.bytes);
    putU32(datagram.data() + 8, report.repairBytes);
    putU32(datagram.data() + 12, report.pictures);
    putU32(datagram.data() + 16, report.newestFrame);
    putU16(datagram.data() + 20, report.newestIndex);
    return datagram;
}

std::optional<ArrivalReport> readArrivalReport(const uint8_t* data, size_t size) {
    if (size < kArrivalReportSize || datagramTag(data, size) != kVideoArrivalsTag) return std::nullopt;
    return ArrivalReport{getU32(data + 4), getU32(data + 8), getU32(data + 12), getU32(data + 16), getU16(data + 20)};
}

std::optional<bool> readVideoSubscription(const uint8_t* data, size_t size) {
    if (datagramTag(data, size) != kVideoSubscribeTag) return std::nullopt;
    // A bare tag is still a subscription, with the answer false, which differs from returning
    // nothing. Only bit 0 counts: 3 gives true, 2 gives false.
    return size > 4 && (data[4] & 0x01) != 0;
}

namespace {

// n is passed apart from the list because a whole-frame request announces 65535 while carrying no
// indices.
std::vector<uint8_t> repairRequest(uint32_t frameId, uint16_t n, const std::vector<uint16_t>& indices) {
    std::vector<uint8_t> bytes(10 + 2 * indices.size());
    putU32(bytes.data(), kVideoRepairTag);
    putU32(bytes.data() + 4, frameId);
    putU16(bytes.data() + 8, n);
    for (size_t i = 0; i < indices.size(); ++i) putU16(bytes.data() + 10 + 2 * i, indices[i]);
    return bytes;
}

}  // namespace

std::vector<uint8_t> makeRepairRequest(uint32_t frameId, const std::vector<uint16_t>& indices) {
    // 65535 would read as "the whole frame"; longer lists never fit one datagram anyway.
    assert(indices.size() < kRepairWholeFrame);
    return repairRequest(frameId, static_cast<uint16_t>(indices.size()), indices);
}

std::vector<uint8_t> makeWholeFrameRepairRequest(uint32_t frameId) {
    return repairRequest(frameId, kRepairWholeFrame, {});
}

std::optional<RepairRequest> readRepairRequest(const uint8_t* data, size_t size) {
    if (size < 10 || getU32(data) != kVideoRepairTag) return std::nullopt;
    RepairRequest request;
    request.frameId = getU32(data + 4);
    const uint16_t n = getU16(data + 8);
    if (n == kRepairWholeFrame) {
        request.wholeFrame = true;
        return request;
    }
    // Takes no more indices than both announced and present: n = 5 in a 15-byte datagram gives (15
    // - 10) / 2 = 2, and the odd byte is dropped. Bytes after the announced indices are left
    // alone, which lets a key trailer follow.
    const size_t inside = std::min<size_t>(n, (size - 10) / 2);
    request.indices.reserve(inside);
    for (size_t i = 0; i < inside; ++i) request.indices.push_back(getU16(data + 10 + 2 * i));
    return request;
}

}  // namespace qn::net
