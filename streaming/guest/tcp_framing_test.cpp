/*
 * Checks both TCP readers against in-memory streams, at the edges of their length limits and where
 * the bytes run out. Each case builds its stream in a Bytes, whose reader moves `at` on, so
 * successive reads continue where the last one ended.
 */
#include "streaming/guest/tcp_framing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "streaming/net/audio_messages.h"
#include "streaming/net/video_messages.h"

namespace qn::guest {
namespace {

// A byte source over a buffer: it ends where the buffer does.
struct Bytes {
    std::vector<uint8_t> data;
    size_t at = 0;
    ByteReader reader() {
        // The reader points at this object, which must outlive it and stay in place.
        return [this](uint8_t* into, size_t size) {
            // A short read takes nothing and leaves `at` alone. The subtraction cannot wrap, as
            // `at` grows only by sizes that passed this test.
            if (data.size() - at < size) return false;
            std::memcpy(into, data.data() + at, size);
            at += size;
            return true;
        };
    }
};

std::vector<uint8_t> header(uint32_t tag, uint32_t length, uint8_t flags) {
    std::vector<uint8_t> h(net::kVideoHeaderSize, 0);
    net::putU32(h.data(), tag);
    net::putU32(h.data() + 4, length);
    h[8] = flags;
    net::putU16(h.data() + 9, 64);
    net::putU16(h.data() + 11, 48);
    return h;
}

TEST(TcpFraming, PictureStreamHeadersAreCheckedBeforeTheirData) {
    struct Case {
        std::vector<uint8_t> head;
        size_t dataBytes;  // that follow the header
        VideoStreamItem item;
    };
    // 8388608 is 8 x 1024 x 1024, the limit itself, and passes; one more is Bad. 99 bytes behind a
    // length of 100, or 12 bytes where a header needs more, end the stream.
    const Case cases[] = {
        {header(net::kVideoFrameTag, 8388608, 1), 8388608, VideoStreamItem::Message},
        {header(net::kVideoFrameTag, 8388609, 1), 8388609, VideoStreamItem::Bad},
        {header(net::kVideoFrameTag, 0, 0), 0, VideoStreamItem::Bad},
        {header(net::kVideoFrameTag, 0, 0x80), 0, VideoStreamItem::EndOfStream},
        {header(net::kVideoFrameTag, 5, 0x80), 5, VideoStreamItem::Message},  // data: not the marker
        {header(net::kVideoFragmentTag, 5, 0), 5, VideoStreamItem::Bad},
        {header(net::kVideoFrameTag, 100, 0), 99, VideoStreamItem::Ended},
        {std::vector<uint8_t>(12, 0), 0, VideoStreamItem::Ended},
    };
    for (const Case& c : cases) {
        Bytes stream{c.head};
        stream.data.resize(stream.data.size() + c.dataBytes, 0x77);
        std::vector<uint8_t> message;
        EXPECT_EQ(readVideoStreamMessage(stream.reader(), message), c.item) << net::getU32(c.head.data() + 4);
        if (c.item == VideoStreamItem::Message) {
            EXPECT_EQ(message.size(), net::kVideoHeaderSize + c.dataBytes);
        }
    }
}

TEST(TcpFraming, SoundRecordsOutsideTheirLimitsEndTheStream) {
    for (const uint32_t length : {uint32_t{10}, uint32_t{11}, uint32_t{1931}, uint32_t{512000}, uint32_t{512001}}) {
        Bytes stream;
        stream.data.resize(4 + length + 4, 0);
        net::putU32(stream.data.data(), length);
        // Only these 4 bytes follow the record, so a second read gets a length of 1931, which is
        // within the limits, and then fails for want of data.
        net::putU32(stream.data.data() + 4 + length, 1931);  // and the next record's length
        std::vector<uint8_t> packet;
        const bool read = readAudioStreamRecord(stream.reader(), packet);
        EXPECT_EQ(read, length >= 11 && length <= 512000) << length;
        if (read) {
            EXPECT_EQ(packet.size(), length);
            EXPECT_FALSE(readAudioStreamRecord(stream.reader(), packet));  // the next one is cut short
        }
    }
}

}  // namespace
}  // namespace qn::guest
