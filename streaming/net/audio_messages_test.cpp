/*
 * Checks the exact bytes of the sound record and of the acknowledgement, then feeds the same bytes
 * to the reader. Literal byte lists pin the layout, so a mistake made alike in writer and reader
 * still shows.
 */
#include "streaming/net/audio_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace qn::net {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(AudioMessages, TcpRecordsAre1935BytesBehindTheirLength) {
    Bytes samples(kAudioBlockBytes);
    // The pattern repeats only after 256 bytes, so samples shifted by a few places would not
    // compare equal.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    const Bytes record = makeAudioRecord(samples.data(), samples.size());
    ASSERT_EQ(record.size(), kAudioRecordSize);
    // Low bytes come first: 1931 is 0x078B, 1920 is 0x0780 and 48000 is 0xBB80.
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 15),
              (Bytes{0x8B, 0x07, 0, 0, 'Q', 'N', 'A', '1', 0x80, 0x07, 0, 0, 0x80, 0xBB, 2}));
    EXPECT_EQ(Bytes(record.begin() + 4, record.end()), makeAudioPacket(samples.data(), samples.size()));

    const auto view = readAudioPacket(record.data() + 4, record.size() - 4);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->length, kAudioBlockBytes);
    EXPECT_EQ(view->rate, 48000);
    EXPECT_EQ(view->channels, 2);
    EXPECT_EQ(Bytes(view->samples, view->samples + view->length), samples);
    EXPECT_FALSE(readAudioPacket(record.data() + 4, record.size() - 5));  // a sample byte short
    EXPECT_FALSE(readAudioPacket(record.data(), record.size()));  // the length is not a tag
}

TEST(AudioMessages, AcknowledgementIsOneSilentStereoFrame) {
    const auto ack = audioAcknowledgement();
    EXPECT_EQ(Bytes(ack.begin(), ack.end()),
              (Bytes{'Q', 'N', 'A', '1', 4, 0, 0, 0, 0x80, 0xBB, 2, 0, 0, 0, 0}));
    // The reader must accept exactly 15 bytes: 15 - 11 leaves the four it declares.
    const auto view = readAudioPacket(ack.data(), ack.size());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->length, 4u);
}

}  // namespace
}  // namespace qn::net
