#pragma once
// Digests and random bytes from the system's cryptography provider.
#include <cstddef>
#include <optional>
#include <string>

namespace qn::platform {

// Raw digest of bytes with "SHA1", "SHA256" or "MD5"; nullopt for any other name or when the
// provider cannot compute it.
std::optional<std::string> digest(const std::string& algorithm, const std::string& bytes);

// Fills out with count bytes from the cryptographic random source; false when it cannot.
bool randomBytes(void* out, std::size_t count);

}  // namespace qn::platform
