#pragma once
#include <string>

namespace qn::covers {

// For a web address ("http://", "https://"): the path of the local copy of the image in the covers
// folder, downloading it first when allowDownload is set (blocking the calling thread). "" when no
// local copy can be had.
std::string cachedImagePath(const std::string& source, bool allowDownload);

}  // namespace qn::covers
