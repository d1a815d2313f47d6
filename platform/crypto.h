#pragma once
// Digests, random bytes and public-key encryption from the system's cryptography provider.
#include <cstddef>
#include <optional>
#include <string>

namespace qn::platform {

// Raw digest of bytes with "SHA1", "SHA256" or "MD5"; nullopt for any other name or when the
// provider cannot compute it.
std::optional<std::string> digest(const std::string& algorithm, const std::string& bytes);

// Fills out with count bytes from the cryptographic random source; false when it cannot.
bool randomBytes(void* out, std::size_t count);

// Whether two runs of `count` bytes are equal, taking as long whichever byte differs: a secret
// compared with what a peer sent tells the peer nothing of how much of it was right.
bool sameBytes(const void* a, const void* b, std::size_t count);

// Encrypts bytes with the RSA public key of the big-endian modulus and exponent, padded as
// PKCS#1 v1.5; the ciphertext is as long as the modulus. Empty when the key cannot be made or
// the bytes do not fit under it.
std::string rsaEncryptPkcs1(const std::string& modulus, const std::string& exponent, const std::string& bytes);

}  // namespace qn::platform
