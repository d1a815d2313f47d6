/*
 * Holds the picture messages to their exact bytes and limits. Messages built by the make functions
 * are compared with literal byte lists or read back, and cut, altered or hand-written datagrams
 * show when a reader gives nothing. The byte lists matter because a writer and a reader that
 * shared the same mistake would still agree with each other. The larger tests walk a table of
 * cases, naming the failing one through SCOPED_TRACE or a streamed message. The tests share only
 * the two helpers below and keep no state between them.
 */
#include "streaming/net/video_messages.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace qn::net {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const uint8_t* data, size_t size) {
    return Bytes(data, data + size);
}

// A QNV1 message of `total` bytes whose data bytes count up, so every fragment's payload shows
// where it was cut.
Bytes messageOfSize(size_t total) {
    // The total includes the 13-byte header, so 13 gives a message with no data. It must not be
    // smaller: the subtraction is unsigned, and 12 would wrap to a huge size.
    Bytes data(total - kVideoHeaderSize);
    // The values wrap from 255 to 0, but 1200 is no multiple of 256, so neighbouring fragments do
    // not start alike: the second starts at data byte 1187, which holds 1187 - 1024 = 163.
    std::iota(data.begin(), data.end(), uint8_t{0});
    return makeVideoMessage(true, 1280, 720, data.data(), data.size());
}

TEST(VideoMessages, FrameHeaderBytes) {
    const uint8_t data[] = {0, 0, 0, 1};
    const Bytes message = makeVideoMessage(true, 1280, 720, data, sizeof data);
    // The length 4 counts the data alone, not the header. 1280 is 0x0500 and goes out as 00 05;
    // 720 is 0x02D0 and goes out as D0 02.
    const Bytes expected = {'Q', 'N', 'V', '1', 4, 0, 0, 0, 1, 0x00, 0x05, 0xD0, 0x02, 0, 0, 0, 1};
    EXPECT_EQ(message, expected);

    const auto view = readVideoMessage(message.data(), message.size());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->header.keyframe());
    EXPECT_EQ(view->header.width, 1280);
    EXPECT_EQ(view->header.height, 720);
    EXPECT_EQ(bytesOf(view->data, view->header.length), bytesOf(data, sizeof data));

    // TCP readers take the header before the data; a whole message needs all of it.
    EXPECT_TRUE(readVideoHeader(message.data(), kVideoHeaderSize));
    EXPECT_FALSE(readVideoMessage(message.data(), message.size() - 1));
    EXPECT_FALSE(readVideoHeader(message.data(), kVideoHeaderSize - 1));

    // The marker needs both a length of 0 and bit 7 of byte 8. The ordinary message checked after
    // it has length 4 and keyframe byte 1, so it meets neither condition.
    const uint8_t end[] = {'Q', 'N', 'V', '1', 0, 0, 0, 0, 0x80, 0, 0, 0, 0};
    EXPECT_TRUE(readVideoHeader(end, sizeof end)->endOfStream());
    EXPECT_FALSE(readVideoHeader(message.data(), message.size())->endOfStream());
}

TEST(VideoMessages, MessagesAreCutIntoFragmentsOf1200Bytes) {
    struct Case {
        size_t messageSize;
        std::vector<size_t> payloadSizes;
    };
    // Sizes around the cut: 1200 bytes still fill one fragment, and one byte more opens a second
    // that carries just that byte. The QNV1 header is cut along with the data, so the first
    // payload holds 13 header bytes and at most 1187 data bytes.
    const Case cases[] = {
        {13, {13}},
        {1200, {1200}},
        {1201, {1200, 1}},
        {3000, {1200, 1200, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messageSize);
        const Bytes message = messageOfSize(c.messageSize);
        const auto fragments = fragmentVideoMessage(0x01020304, message.data(), message.size(), true);
        // ASSERT rather than EXPECT: the loop indexes payloadSizes by fragment, and a surplus
        // fragment would read past its end.
        ASSERT_EQ(fragments.size(), c.payloadSizes.size());
        Bytes rebuilt;
        for (size_t i = 0; i < fragments.size(); ++i) {
            const Bytes& f = fragments[i];
            ASSERT_EQ(f.size(), kFragmentHeaderSize + c.payloadSizes[i]);
            // Frame id 0x01020304 goes out lowest byte first. The high bytes of index and count
            // can be a literal 0 because no case has more than three fragments. The last two bytes
            // are the flags, keyframe alone, and the reserved 0.
            const Bytes head = {'Q', 'N', 'V', 'U', 4, 3, 2, 1, static_cast<uint8_t>(i), 0,
                                static_cast<uint8_t>(fragments.size()), 0, 1, 0};
            EXPECT_EQ(bytesOf(f.data(), kFragmentHeaderSize), head);
            const auto view = readVideoFragment(f.data(), f.size());
            ASSERT_TRUE(view);
            EXPECT_EQ(view->index, i);
            EXPECT_TRUE(view->keyframe());
            EXPECT_FALSE(view->repair());
            rebuilt.insert(rebuilt.end(), view->payload, view->payload + view->size);
        }
        // Payloads joined in index order must give back the whole message, its QNV1 header
        // included, so no byte was lost or doubled at a cut.
        EXPECT_EQ(rebuilt, message);
    }
}

TEST(VideoMessages, FragmentLimits) {
    // The limit is 65535 * 1200 = 78,642,000 bytes. One byte more would need fragment 65536, which
    // a uint16 count cannot name, so the count becomes 0.
    EXPECT_EQ(fragmentCount(kMaxFragmentedMessageSize), 65535u);
    EXPECT_EQ(fragmentCount(kMaxFragmentedMessageSize + 1), 0u);
    // A null message can be passed here only because the size has to be refused before a byte of
    // it is read.
    EXPECT_TRUE(fragmentVideoMessage(1, nullptr, kMaxFragmentedMessageSize + 1, false).empty());

    const Bytes message = messageOfSize(100);
    // Not const, since the cases below overwrite its index and count. It is cut with keyframe
    // false, so its flag byte starts at 0 and the repair copy must hold exactly 0x02.
    Bytes fragment = fragmentVideoMessage(9, message.data(), message.size(), false)[0];
    const Bytes repair = asRepairFragment(fragment);
    EXPECT_EQ(repair[12], kFragmentRepair);
    EXPECT_EQ(fragment[12], 0);  // the stored fragment stays as first sent
    EXPECT_TRUE(readVideoFragment(repair.data(), repair.size())->repair());

    struct Case {
        const char* what;
        uint16_t index;
        uint16_t count;
        size_t size;
        bool read;
    };
    // A fragment without payload is still accepted; one byte less than the header is not. Indices
    // run from 0, so with a count of 2 the last one allowed is 1.
    const Case cases[] = {
        {"header alone", 0, 1, kFragmentHeaderSize, true},
        {"cut header", 0, 1, kFragmentHeaderSize - 1, false},
        {"no fragments", 0, 0, fragment.size(), false},
        {"index past the count", 2, 2, fragment.size(), false},
        {"last index", 1, 2, fragment.size(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Index and count sit at bytes 8 and 10, behind the four-byte tag and the four-byte frame
        // id. Both are written for each case, so no value carries over from the case before.
        putU16(fragment.data() + 8, c.index);
        putU16(fragment.data() + 10, c.count);
        EXPECT_EQ(readVideoFragment(fragment.data(), c.size).has_value(), c.read);
    }
}

TEST(VideoMessages, SubscriptionFlagIsBitZero) {
    struct Case {
        Bytes datagram;
        std::optional<bool> pauseTcp;
    };
    // Flag 3 pauses TCP because bit 0 is set whatever the other bits say. Flag 2 does not, and the
    // 1 behind it is ignored. A bare QNVS is a valid subscription that answers false, which the
    // comparison keeps apart from nothing.
    const Case cases[] = {
        {{'Q', 'N', 'V', 'S'}, false},
        {{'Q', 'N', 'V', 'S', 3}, true},
        {{'Q', 'N', 'V', 'S', 2, 1}, false},
        {{'Q', 'N', 'V', 'S', 1, 0, 0}, true},
        {{'Q', 'N', 'V'}, std::nullopt},
        {{'Q', 'N', 'V', 'K', 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readVideoSubscription(c.datagram.data(), c.datagram.size()), c.pauseTcp)
            << std::string(c.datagram.begin(), c.datagram.end());
    }
    const auto subscription = makeVideoSubscription(true);
    EXPECT_EQ(Bytes(subscription.begin(), subscription.end()), (Bytes{'Q', 'N', 'V', 'S', 1}));
    const auto ack = tagOnlyMessage(kVideoSubscribedTag);
    EXPECT_EQ(Bytes(ack.begin(), ack.end()), (Bytes{'Q', 'N', 'V', 'A'}));
    // Three bytes cannot hold a tag and give 0, which none of the tags equals.
    EXPECT_EQ(datagramTag(ack.data(), 3), 0u);
    EXPECT_EQ(datagramTag(ack.data(), 4), kVideoSubscribedTag);
}

TEST(VideoMessages, AnArrivalReportIsLittleEndianCounts) {
    // The values follow the order of the fields in ArrivalReport: bytes, repairBytes, pictures,
    // newestFrame, newestIndex. With the tag that makes 4 + 4 * 4 + 2 = 22 bytes.
    const auto report = makeArrivalReport({0x01020304, 9, 7, 0xFFFFFFFF, 0x0102});
    EXPECT_EQ(Bytes(report.begin(), report.end()),
              (Bytes{'Q', 'N', 'V', 'R', 4, 3, 2, 1, 9, 0, 0, 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 1}));
    EXPECT_EQ(readArrivalReport(report.data(), report.size()), (ArrivalReport{0x01020304, 9, 7, 0xFFFFFFFF, 0x0102}));
    EXPECT_FALSE(readArrivalReport(report.data(), report.size() - 1));
    Bytes other(report.begin(), report.end());
    // Turns the tag into QNVS while the length stays at 22, so the refusal can only come from the
    // tag.
    other[3] = 'S';
    EXPECT_FALSE(readArrivalReport(other.data(), other.size()));
}

TEST(VideoMessages, RepairRequestsReadOnlyIndicesInsideTheDatagram) {
    // Ten bytes of tag, frame id and count, then two for each index: 14 for this list.
    const Bytes written = makeRepairRequest(0x0A0B0C0D, {2, 0x0102});
    EXPECT_EQ(written, (Bytes{'Q', 'N', 'V', 'N', 0x0D, 0x0C, 0x0B, 0x0A, 2, 0, 2, 0, 0x02, 0x01}));
    EXPECT_EQ(makeWholeFrameRepairRequest(5), (Bytes{'Q', 'N', 'V', 'N', 5, 0, 0, 0, 0xFF, 0xFF}));

    struct Case {
        const char* what;
        Bytes datagram;
        std::optional<std::vector<uint16_t>> indices;  // nothing: not read
        bool wholeFrame = false;
    };
    // The count and the datagram's length both bound the list: the shorter of the two wins, and
    // half an index is dropped. Below 10 bytes the count itself is incomplete, so the request is
    // not read at all.
    const Case cases[] = {
        {"whole frame, no indices", {'Q', 'N', 'V', 'N', 7, 0, 0, 0, 0xFF, 0xFF}, std::vector<uint16_t>{}, true},
        {"whole frame with stray indices", {'Q', 'N', 'V', 'N', 7, 0, 0, 0, 0xFF, 0xFF, 1, 0}, std::vector<uint16_t>{},
         true},
        {"n = 3, one index inside", {'Q', 'N', 'V', 'N', 7, 0, 0, 0, 3, 0, 4, 0}, std::vector<uint16_t>{4}},
        {"n = 3, half a second index", {'Q', 'N', 'V', 'N', 7, 0, 0, 0, 3, 0, 4, 0, 9}, std::vector<uint16_t>{4}},
        {"n = 1, more bytes", {'Q', 'N', 'V', 'N', 7, 0, 0, 0, 1, 0, 4, 0, 5, 0}, std::vector<uint16_t>{4}},
        {"n = 0", {'Q', 'N', 'V', 'N', 7, 0, 0, 0, 0, 0, 4, 0}, std::vector<uint16_t>{}},
        {"9 bytes", {'Q', 'N', 'V', 'N', 7, 0, 0, 0, 0xFF}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto request = readRepairRequest(c.datagram.data(), c.datagram.size());
        ASSERT_EQ(request.has_value(), c.indices.has_value());
        // The case that expects nothing ends here, as the checks below look inside the request.
        if (!request) continue;
        EXPECT_EQ(request->frameId, 7u);
        EXPECT_EQ(request->wholeFrame, c.wholeFrame);
        EXPECT_EQ(request->indices, *c.indices);
    }

    // 65535 announced, 1019 present: the most a 2048-byte datagram holds.
    Bytes many = makeWholeFrameRepairRequest(1);
    many.resize(2048);
    // Replaces the 65535 written by makeWholeFrameRepairRequest, which would ask for the whole
    // frame and give no indices. 65534 is the largest count that still announces a list; the room
    // behind the 10 leading bytes is (2048 - 10) / 2 = 1019 indices.
    putU16(many.data() + 8, 65534);
    EXPECT_EQ(readRepairRequest(many.data(), many.size())->indices.size(), 1019u);
}

}  // namespace
}  // namespace qn::net
