#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace qn::platform {

std::optional<std::string> digest(const std::string& algorithm, const std::string& bytes) {
    // Only the provider names the program uses; EVP would also accept aliases and
    // extendable-output functions, which have no fixed digest length.
    if (algorithm != "SHA1" && algorithm != "SHA256" && algorithm != "MD5") return std::nullopt;
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(
        EVP_MD_fetch(nullptr, algorithm.c_str(), nullptr), &EVP_MD_free);
    if (!md) return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md.get(), nullptr) != 1) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(out), length);
}

bool randomBytes(void* out, std::size_t count) {
    auto* p = static_cast<unsigned char*>(out);
    while (count > 0) {
        const int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
        if (RAND_bytes(p, chunk) != 1) return false;
        p += chunk;
        count -= static_cast<std::size_t>(chunk);
    }
    return true;
}

}  // namespace qn::platform
