// Parameter sets and encoder output in the form the viewers read, and the encoder's set-up.
#include "streaming/host/media/h264_encoding.h"

#include <gtest/gtest.h>

namespace qn::host {
namespace {

using Bytes = std::vector<uint8_t>;

// Each end position shows how much was consumed: an entry costs its two length bytes plus its
// data, so 0 2 67 42 ends at 4. Where only the data is cut short, the length has already been read
// and the position stands at 6; a lone length byte is not consumed, so it stays at 4. A zero
// length still yields a bare start code.
TEST(AppendParameterSets, CopiesEntriesBehindStartCodes) {
    struct Case {
        const char* name;
        Bytes record;
        int count;
        Bytes expected;
        size_t endPosition;
    };
    const Case cases[] = {
        {"two entries", {0, 2, 0x67, 0x42, 0, 1, 0x68}, 2, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68}, 7},
        {"fewer asked", {0, 2, 0x67, 0x42, 0, 1, 0x68}, 1, {0, 0, 0, 1, 0x67, 0x42}, 4},
        {"data past the end", {0, 2, 0x67, 0x42, 0, 3, 0x68}, 2, {0, 0, 0, 1, 0x67, 0x42}, 6},
        {"one length byte left", {0, 2, 0x67, 0x42, 0}, 2, {0, 0, 0, 1, 0x67, 0x42}, 4},
        {"none asked", {0, 2, 0x67, 0x42}, 0, {}, 0},
        {"empty entry", {0, 0, 0, 1, 0x68}, 2, {0, 0, 0, 1, 0, 0, 0, 1, 0x68}, 5},
    };
    for (const Case& c : cases) {
        Bytes out;
        size_t position = 0;
        appendParameterSets(c.record.data(), c.record.size(), position, c.count, out);
        EXPECT_EQ(out, c.expected) << c.name;
        EXPECT_EQ(position, c.endPosition) << c.name;
    }
}

TEST(TakeSequenceHeader, ReadsConfigurationRecordsAndKeepsAnnexB) {
    // Version 1, profile 66, level 31, 4-byte lengths, one sequence set, one picture set.
    const Bytes record = {1, 66, 0, 31, 0xFF, 0xE1, 0, 3, 0x67, 0x42, 0x1F, 1, 0, 2, 0x68, 0xCE};
    // The two old bytes must vanish: a record replaces the header rather than being appended to
    // it.
    Bytes header = {9, 9};
    // The low five bits of 0xE1 give one sequence set, whose length 0 3 begins at byte 6; the
    // count of picture sets follows its data.
    takeSequenceHeader(record, header);
    EXPECT_EQ(header, (Bytes{0, 0, 0, 1, 0x67, 0x42, 0x1F, 0, 0, 0, 1, 0x68, 0xCE}));

    // A record cut inside the picture set keeps the sequence set.
    takeSequenceHeader(Bytes(record.begin(), record.end() - 1), header);
    EXPECT_EQ(header, (Bytes{0, 0, 0, 1, 0x67, 0x42, 0x1F}));

    const Bytes annexB = {0, 0, 0, 1, 0x67, 0x42, 0x1F, 0, 0, 0, 1, 0x68};
    takeSequenceHeader(annexB, header);
    EXPECT_EQ(header, annexB);

    // The first byte marks a configuration record, so it is the length alone that keeps the
    // earlier header in place.
    takeSequenceHeader(Bytes{1, 66, 0, 31, 0xFF, 0xE1, 0}, header);  // 7 bytes: not read
    EXPECT_EQ(header, annexB);
}

// 0 0 0 1 can be read as a start code or as a length of 1, and at the front the start code wins.
// The lengths case therefore opens with a unit of 2 bytes; its second length may be 0 0 0 1, since
// the form is settled by then.
TEST(AppendAnnexB, KeepsStartCodesAndConvertsLengths) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    const Case cases[] = {
        {"four-byte start code", {0, 0, 0, 1, 0x65, 0x88}, {0, 0, 0, 1, 0x65, 0x88}},
        {"three-byte start code", {0, 0, 1, 0x41, 0x9A}, {0, 0, 1, 0x41, 0x9A}},
        {"lengths", {0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 1, 0x41}, {0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 1, 0x41}},
        {"zero length ends", {0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 0, 0x41}, {0, 0, 0, 1, 0x65, 0x88}},
        {"length past the end", {0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 9, 0x41}, {0, 0, 0, 1, 0x65, 0x88}},
    };
    for (const Case& c : cases) {
        Bytes out;
        appendAnnexB(c.input.data(), c.input.size(), out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// Expects a four-byte start code, so the NAL header is byte 4 and its low five bits are the type:
// 0x67 gives 7, a sequence parameter set. A stream too short to hold that byte gives -1.
int firstNalType(const Bytes& stream) {
    return stream.size() > 4 ? stream[4] & 0x1F : -1;
}

TEST(EncodeFrame, KeyframesOpenWithTheParameterSets) {
    H264Encoder encoder;
    ASSERT_EQ(prepareEncoder(encoder, 320, 180, 8000000), EncoderSetup::Created);
    ASSERT_FALSE(encoder.sequenceHeader.empty());
    // NV12 takes one luma byte per pixel and half as much again for chroma: 57600 + 28800 = 86400
    // bytes.
    const Bytes grey(320 * 180 * 3 / 2, 128);
    Bytes out;
    ASSERT_TRUE(encodeFrame(encoder, grey, true, out));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + encoder.sequenceHeader.size()), encoder.sequenceHeader);
    EXPECT_EQ(firstNalType(out), 7);
    // The keyframe's bytes are still in the buffer here, so type 1 (a slice of a non-IDR picture)
    // at the front also shows that the call replaces them.
    ASSERT_TRUE(encodeFrame(encoder, grey, false, out));
    EXPECT_EQ(firstNalType(out), 1);
    // One picture at 60 a second lasts 10000000 / 60 units of 100 ns, rounded to 166667.
    EXPECT_EQ(encoder.sampleTime, 2 * 166667);
}

TEST(PrepareEncoder, ARateChangeKeepsTheEncoderAndASizeChangeReplacesIt) {
    H264Encoder encoder;
    ASSERT_EQ(prepareEncoder(encoder, 640, 360, 8000000), EncoderSetup::Created);
    // Kept only to compare addresses, as the struct goes on owning the encoder.
    const platform::VideoEncoder* first = encoder.encoder.get();
    ASSERT_EQ(prepareEncoder(encoder, 640, 360, 3000000), EncoderSetup::Kept);
    EXPECT_EQ(encoder.encoder.get(), first);
    EXPECT_EQ(encoder.bitrate, 3000000);
    Bytes out;
    ASSERT_TRUE(encodeFrame(encoder, Bytes(640 * 360 * 3 / 2, 128), true, out));
    // The earlier check reads the struct's own record of the rate; this one asks the encoder
    // itself, after a picture has gone through it.
    EXPECT_EQ(encoder.encoder->bitrate(), 3000000);

    ASSERT_EQ(prepareEncoder(encoder, 320, 180, 3000000), EncoderSetup::Created);
    EXPECT_EQ(encoder.width, 320);
    EXPECT_EQ(encoder.height, 180);
    EXPECT_EQ(encoder.sampleTime, 166667);  // never reset

    // An odd width does not divide evenly into NV12's half-width chroma. The failure must also
    // drop the 320x180 encoder, so that the next encode reports false.
    EXPECT_EQ(prepareEncoder(encoder, 321, 180, 3000000), EncoderSetup::Failed);
    EXPECT_FALSE(encoder.encoder);
    EXPECT_FALSE(encodeFrame(encoder, Bytes(321 * 180 * 3 / 2), true, out));
}

}  // namespace
}  // namespace qn::host
