#pragma once
// The base address of a cover service: its public address, or the one QUARN_ENDPOINT_<NAME>
// points it at, without trailing "/" so paths can follow.
#include <string>

namespace qn::covers {

std::string serviceBase(const std::string& endpointName, const std::string& publicDefault);

}  // namespace qn::covers
