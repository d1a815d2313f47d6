/*
 * Hashing, random bytes, byte comparison and RSA encryption on top of OpenSSL's provider
 * interface. The functions keep no state between calls and report failure through their return
 * value: nullopt, false or an empty string, with no reason given. Encryption turns the big-endian
 * modulus and exponent into big numbers, builds a public key from them and encrypts with a context
 * made for that key, so each call pays for building the key anew. Owning pointers release the
 * OpenSSL objects on every early return.
 */
#include "platform/crypto.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <climits>
#include <memory>

namespace qn::platform {

// The result is the raw digest, not hex: 20 bytes for SHA1, 32 for SHA256, 16 for MD5. Names are
// compared exactly, so "sha256" gives nullopt.
std::optional<std::string> digest(const std::string& algorithm, const std::string& bytes) {
    // Only the provider names the program uses; EVP would also accept aliases and
    // extendable-output functions, which have no fixed digest length.
    if (algorithm != "SHA1" && algorithm != "SHA256" && algorithm != "MD5") return std::nullopt;
    // The fetch gives null when no loaded provider offers the algorithm, as can happen with MD5
    // under a restricted configuration.
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(
        EVP_MD_fetch(nullptr, algorithm.c_str(), nullptr), &EVP_MD_free);
    if (!md) return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md.get(), nullptr) != 1) {
        return std::nullopt;
    }
    // The length is passed on because a digest may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(out), length);
}

bool randomBytes(void* out, std::size_t count) {
    auto* p = static_cast<unsigned char*>(out);
    while (count > 0) {
        // RAND_bytes takes an int, so larger requests are split: 3000000000 bytes go as 2147483647
        // and then 852516353. When a later chunk fails, the earlier ones are already written, so
        // the buffer must not be used after false. A count of 0 succeeds without touching it.
        const int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
        if (RAND_bytes(p, chunk) != 1) return false;
        p += chunk;
        count -= static_cast<std::size_t>(chunk);
    }
    return true;
}

// The time taken depends on count and not on where the bytes differ. Both buffers must hold count
// bytes, so callers compare lengths first.
bool sameBytes(const void* a, const void* b, std::size_t count) {
    return CRYPTO_memcmp(a, b, count) == 0;
}

namespace {

// The free function is part of the type, so the deleter holds no data and cannot be paired with
// the wrong function at run time.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using BigNumber = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM, OSSL_PARAM_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;

// Empty input is refused here because BN_bin2bn would read it as zero. Leading zero bytes do not
// alter the value.
BigNumber bigNumber(const std::string& bigEndian) {
    if (bigEndian.empty() || bigEndian.size() > INT_MAX) return nullptr;
    return BigNumber(BN_bin2bn(reinterpret_cast<const unsigned char*>(bigEndian.data()),
                               static_cast<int>(bigEndian.size()), nullptr));
}

Key rsaPublicKey(const std::string& modulus, const std::string& exponent) {
    const BigNumber n = bigNumber(modulus);
    const BigNumber e = bigNumber(exponent);
    if (!n || !e || BN_is_zero(n.get()) || BN_is_zero(e.get())) return nullptr;
    // The builder refers to n and e without copying them until OSSL_PARAM_BLD_to_param runs, so
    // both must outlive that call.
    const ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        return nullptr;
    }
    const Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1) return nullptr;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
    return Key(key);
}

}  // namespace

// The ciphertext is as long as the modulus, and the input may be at most 11 bytes shorter: 53
// bytes for a 64-byte modulus. Success never gives an empty string, so empty always means failure.
std::string rsaEncryptPkcs1(const std::string& modulus, const std::string& exponent, const std::string& bytes) {
    const Key key = rsaPublicKey(modulus, exponent);
    if (!key) return {};
    const KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1) {
        return {};
    }
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t size = 0;
    // With a null output the call only reports how much room is needed. The second call encrypts
    // and sets size to the bytes written, to which the string is then cut.
    if (EVP_PKEY_encrypt(context.get(), nullptr, &size, in, bytes.size()) != 1 || size == 0) return {};
    std::string out(size, '\0');
    if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(out.data()), &size, in, bytes.size()) != 1) {
        return {};
    }
    out.resize(size);
    return out;
}

}  // namespace qn::platform
