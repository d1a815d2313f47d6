/*
 * Picks a service's base address: the environment variable derived from its name if that holds
 * text, else the caller's default. The environment is read on each call and nothing is cached.
 */
#include "foundation/endpoints.h"

#include <cstdlib>

namespace qn {

std::string endpointVariable(const std::string& name) {
    std::string variable = "QUARN_ENDPOINT_";
    // Goes byte by byte: "my-api.v2" ends in "MY_API_V2", and a two-byte UTF-8 letter becomes
    // "__".
    for (const char c : name) {
        if (c >= 'a' && c <= 'z') {
            variable += static_cast<char>(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            variable += c;
        } else {
            variable += '_';
        }
    }
    return variable;
}

std::string endpoint(const std::string& name, const std::string& publicDefault) {
    const char* value = std::getenv(endpointVariable(name).c_str());
    return value != nullptr && *value != '\0' ? std::string(value) : publicDefault;
}

}  // namespace qn
