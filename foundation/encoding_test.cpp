/*
 * Pins the encoders, decoders and hashes to fixed texts, mostly through tables of input and
 * expected output. Base64 is also checked by round trips over many lengths, and the hash tests
 * cover embedded NULs and unknown algorithm names. The tests share no state and can run in any
 * order.
 */
#include "foundation/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace qn {
namespace {

TEST(UrlEncode, KeepsUnreservedAndPercentEncodesEverythingElse) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // The case with a NUL gives its length, since a std::string made from a bare literal would end
    // at the first NUL.
    const Case cases[] = {
        {"a b/c", "a%20b%2Fc"},
        {"-._~", "-._~"},
        {"AZaz09", "AZaz09"},
        {"\xC3\xA9", "%C3%A9"},  // é
        {"x+y=z&?#%", "x%2By%3Dz%26%3F%23%25"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(urlEncode(c.input), c.expected) << c.input;
}

// Covers broken escapes: in "%4G%41" the first "%" is copied alone, "4G" follows as text, and
// decoding picks up again at "%41".
TEST(PercentDecode, DecodesEscapesAndKeepsWhatIsNotOne) {
    struct Case {
        std::string input;
        bool plusIsSpace;
        std::string expected;
    };
    const Case cases[] = {
        {"a%20b%2fc", false, "a b/c"},
        {"%4", false, "%4"},
        {"%4G%41", false, "%4GA"},
        {"100%", false, "100%"},
        {"a+b", false, "a+b"},
        {"a+b%2B", true, "a b+"},
        {"%00%FF", false, std::string("\0\xFF", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(percentDecode(c.input, c.plusIsSpace), c.expected) << c.input;
}

// Empty names and values keep their "=", so a pair never vanishes from the output.
TEST(FormEncode, JoinsEncodedPairs) {
    EXPECT_EQ(formEncode({{"a", "1"}, {"b", "x+y"}}), "a=1&b=x%2By");
    EXPECT_EQ(formEncode({}), "");
    EXPECT_EQ(formEncode({{"code", ""}}), "code=");
    EXPECT_EQ(formEncode({{"grant type", "a b"}, {"", "v"}, {"k", "é"}}), "grant%20type=a%20b&=v&k=%C3%A9");
}

// Both directions are held to fixed text, because a round trip alone would pass if encoder and
// decoder shared the same mistake. The inputs end in groups of one, two and three bytes, so each
// form of padding appears.
TEST(Base64, KnownVectors) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
    }
}

// Checks lengths 0 to 300, with the string growing by one byte after each check.
TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::string bytes;
    for (int length = 0; length <= 300; ++length) {
        const std::string text = base64Encode(bytes);
        ASSERT_EQ(text.size() % 4, 0u) << length;
        ASSERT_EQ(base64Decode(text), bytes) << length;
        // 131 is odd, so the low eight bits run through all 256 byte values before they repeat.
        bytes += static_cast<char>((length * 131 + 7) & 0xFF);
    }
}

TEST(Base64, DecodeSkipsEverythingOutsideTheAlphabet) {
    EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(base64Decode(" Z m 9 v\tY m F y "), "foobar");
    EXPECT_EQ(base64Decode("Zm9v*YmFy!"), "foobar");
    // Decoding does not stop at padding: characters after "=" still count.
    EXPECT_EQ(base64Decode("Zg==Zm8="), base64Decode("ZgZm8"));
    // Padding alone carries no bits, so nothing comes out.
    EXPECT_EQ(base64Decode("===="), "");
    // Leftover bits that make no whole byte are dropped.
    EXPECT_EQ(base64Decode("Zm9vY"), "foo");
}

TEST(Base64, UrlAlphabetWithoutPadding) {
    // The first three bytes split into four sixes of value 62 ("+"); the last two give 63, 63 and
    // 60 ("//8").
    const std::string bytes("\xFB\xEF\xBE\xFF\xFF", 5);  // uses both 62 and 63
    const std::string standard = base64Encode(bytes);
    ASSERT_EQ(standard, "++++//8=");
    EXPECT_EQ(base64UrlDecode("----__8"), bytes);
    // A web token payload: {"sub":"1234567890","name":"John Doe"} without padding.
    EXPECT_EQ(base64UrlDecode("eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIn0"),
              R"({"sub":"1234567890","name":"John Doe"})");
}

// The leading zero byte shows that zeros keep both digits, so the text is always twice as long as
// the input.
TEST(ToHex, LowerCaseHighNibbleFirst) {
    EXPECT_EQ(toHex(std::string("\x00\x0F\xA0\xFF", 4)), "000fa0ff");
    EXPECT_EQ(toHex(""), "");
}

TEST(HashHex, KnownVectors) {
    struct Case {
        std::string algorithm;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"SHA1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& c : cases) EXPECT_EQ(hashHex(c.algorithm, c.input), c.expected) << c.algorithm;
    // The named shortcuts must agree with the table's "abc" rows, which catches one wired to the
    // wrong algorithm.
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(HashHex, BinaryInputIsHashedWhole) {
    // An embedded NUL must not cut the input short.
    EXPECT_NE(sha1Hex(std::string("a\0b", 3)), sha1Hex("a"));
    // Hashes 1 MiB but checks only the length of the result, not its digits.
    EXPECT_EQ(md5Hex(std::string(1 << 20, 'x')).size(), 32u);
}

// The list includes real algorithms such as CRC32 and SHAKE128, so accepting more names than the
// header promises fails here.
TEST(HashHex, UnknownAlgorithmGivesEmptyText) {
    for (const char* name : {"", "SHA3", "CRC32", "sha-1", "SHAKE128", "NOPE"}) {
        EXPECT_EQ(hashHex(name, "abc"), "") << name;
    }
}

}  // namespace
}  // namespace qn
