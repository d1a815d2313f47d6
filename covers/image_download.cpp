#include "covers/image_download.h"

namespace qn::covers {

// Image downloads are not part of this build yet: no web image ever has a local copy.
std::string cachedImagePath(const std::string&, bool) {
    return {};
}

}  // namespace qn::covers
