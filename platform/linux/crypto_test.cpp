// Public-key encryption: the round trip through a private key is checked where the Steam
// password is encrypted; here, the shapes of keys and inputs the function must refuse.
#include "platform/crypto.h"

#include <gtest/gtest.h>

namespace qn::platform {
namespace {

// Any odd number with its top bit set works as an RSA modulus for encryption.
std::string modulusOf(size_t bytes) {
    std::string modulus(bytes, '\x5a');
    modulus.front() = '\xc3';
    modulus.back() = '\x01';
    return modulus;
}

TEST(RsaEncryptPkcs1, CiphertextFillsTheModulus) {
    const std::string exponent("\x01\x00\x01", 3);
    const std::string a = rsaEncryptPkcs1(modulusOf(256), exponent, "hunter2");
    EXPECT_EQ(a.size(), 256u);
    EXPECT_NE(a, rsaEncryptPkcs1(modulusOf(256), exponent, "hunter2")) << "the padding is random";
    // A leading zero byte does not change the key.
    EXPECT_EQ(rsaEncryptPkcs1(std::string(1, '\0') + modulusOf(128), exponent, "x").size(), 128u);
}

TEST(RsaEncryptPkcs1, RefusesWhatCannotBeEncrypted) {
    const std::string exponent("\x01\x00\x01", 3);
    struct Case {
        const char* name;
        std::string modulus, exponent, bytes;
    };
    const Case cases[] = {
        {"no modulus", "", exponent, "x"},
        {"no exponent", modulusOf(128), "", "x"},
        {"zero modulus", std::string(128, '\0'), exponent, "x"},
        {"zero exponent", modulusOf(128), std::string(1, '\0'), "x"},
        // PKCS#1 v1.5 needs 11 bytes of padding inside the modulus.
        {"too long for the key", modulusOf(64), exponent, std::string(54, 'p')},
    };
    for (const Case& c : cases) EXPECT_EQ(rsaEncryptPkcs1(c.modulus, c.exponent, c.bytes), "") << c.name;
    EXPECT_EQ(rsaEncryptPkcs1(modulusOf(64), exponent, std::string(53, 'p')).size(), 64u) << "the longest that fits";
}

}  // namespace
}  // namespace qn::platform
