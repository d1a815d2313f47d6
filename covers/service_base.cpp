/*
 * Strips all slashes from the end of a service's address, so an address made of slashes alone
 * becomes empty.
 */
#include "covers/service_base.h"

#include "foundation/endpoints.h"

namespace qn::covers {

std::string serviceBase(const std::string& endpointName, const std::string& publicDefault) {
    std::string base = endpoint(endpointName, publicDefault);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace qn::covers
