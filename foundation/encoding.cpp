/*
 * Turns raw bytes into URL, form, Base64 and hex text and partly back again, and names hashes in
 * hex. formEncode is built on urlEncode, base64UrlDecode rewrites its input for base64Decode, and
 * the three named hash functions go through hashHex, which takes raw digest bytes from
 * platform::digest and prints them with toHex. The decoders report no error: what they can't read
 * is kept as written (percentDecode) or skipped (Base64). The functions share only constant
 * tables, so calls need no order and no lock.
 */
#include "foundation/encoding.h"

#include <array>
#include <cstdint>

#include "platform/crypto.h"

namespace qn {
namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
// Values are 0 to 63, so a negative mark can't be mistaken for one; the table's entry type must
// stay signed.
constexpr int8_t kNotInAlphabet = -1;

constexpr std::array<int8_t, 256> base64DecodeTable() {
    std::array<int8_t, 256> table{};
    // The braces above fill the table with 0, which is the value of 'A'; without this loop every
    // foreign byte would decode as 'A'.
    for (auto& entry : table) entry = kNotInAlphabet;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

// Compares plain ASCII ranges, so the locale has no say and bytes from 0x80 up are escaped.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string urlEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned matters: a negative char shifted right would index before the digit table. Byte
    // 0xC3 gives digits 12 and 3, "%C3".
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 0x0F];
        }
    }
    return out;
}

std::string percentDecode(const std::string& text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The length test comes first, so neither digit is read past the end; "%4" at the end is
        // copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
            hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            // Steps over both digits, so decoded output is not scanned again: "%2541" gives "%41",
            // not "A".
            i += 2;
        } else {
            // Only a literal "+" gets here; one written as "%2B" was decoded above and stays a
            // plus.
            out += plusIsSpace && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Even a pair with two empty sides leaves "=" behind, so an empty result means that this
        // is the first pair.
        if (!out.empty()) out += '&';
        out += urlEncode(name);
        out += '=';
        out += urlEncode(value);
    }
    return out;
}

std::string base64Encode(const std::string& bytes) {
    std::string out;
    // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes from the top: "foo" is 0x666F6F,
        // giving 25, 38, 61, 47, or "Zm9v".
        const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                               static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Alphabet[(group >> 18) & 0x3F];
        out += kBase64Alphabet[(group >> 12) & 0x3F];
        out += kBase64Alphabet[(group >> 6) & 0x3F];
        out += kBase64Alphabet[group & 0x3F];
    }
    // One or two bytes may be left. They fill the group from the top with zero bits below: "f"
    // gives 25 and 32, then two pads, "Zg==".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kBase64Alphabet[(group >> 18) & 0x3F];
        out += kBase64Alphabet[(group >> 12) & 0x3F];
        out += rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string base64Decode(const std::string& text) {
    static constexpr std::array<int8_t, 256> table = base64DecodeTable();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t accumulator = 0;  // only the pending bits (fewer than 14) are kept
    int pending = 0;
    for (unsigned char c : text) {
        const int8_t value = table[c];
        if (value == kNotInAlphabet) continue;
        accumulator = ((accumulator << 6) | static_cast<uint32_t>(value)) & 0x3FFF;
        pending += 6;
        // A byte is ready once 8 bits wait, and the surplus stays for the next one. "Zg" brings 12
        // bits: the top 8 are 0x66, "f", and the last 4 are dropped when the text ends.
        if (pending >= 8) {
            pending -= 8;
            out += static_cast<char>((accumulator >> pending) & 0xFF);
        }
    }
    return out;
}

std::string base64UrlDecode(const std::string& text) {
    // Only the two differing characters are mapped, so text in the standard alphabet decodes here
    // too.
    std::string standard = text;
    for (char& c : standard) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    return base64Decode(standard);
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string toHex(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kLowerHex[c >> 4];
        out += kLowerHex[c & 0x0F];
    }
    return out;
}

std::string hashHex(const std::string& algorithm, const std::string& bytes) {
    const auto digest = platform::digest(algorithm, bytes);
    // Empty text means that no digest was made; hashing empty input still gives a full-length one.
    return digest ? toHex(*digest) : std::string();
}

std::string sha1Hex(const std::string& bytes) { return hashHex("SHA1", bytes); }
std::string sha256Hex(const std::string& bytes) { return hashHex("SHA256", bytes); }
std::string md5Hex(const std::string& bytes) { return hashHex("MD5", bytes); }

}  // namespace qn
