#pragma once
// Base addresses of the web services. Each client passes its service's public address; the
// environment variable QUARN_ENDPOINT_<NAME> (the name upper-cased, other characters as "_")
// replaces it when set and not empty, so tests and development point clients at servers of
// their own. Deliberately not a user setting.
#include <string>

namespace qn {

std::string endpoint(const std::string& name, const std::string& publicDefault);

// "QUARN_ENDPOINT_" followed by the name upper-cased, with every character outside A-Z and 0-9
// turned into "_".
std::string endpointVariable(const std::string& name);

}  // namespace qn
