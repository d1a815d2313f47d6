#pragma once
// Cover images as local files. A local path is used where it lies; a web address maps to one
// file of the cover cache, "<covers folder>/<sha1 of its cache key>.img", downloaded on first
// need. A download is written to that path + ".part" and moved into place only when it is
// complete and looks like an image, so readers never see a partial or an error page. Nothing
// removes cache files.
#include <string>

namespace qn::covers {

// The local file of a cover source, or "" when there is none. A local path: itself when a file is
// there. A web address: its cache file when present; else, with allowDownload, the cache file
// after a successful download (blocking the calling thread). A second caller of a cover that is
// being downloaded waits for that download and gets its file. Any thread.
std::string cachedImagePath(const std::string& source, bool allowDownload);

// A local path unchanged and untested; a web address as cachedImagePath with downloading.
std::string ensureLocalImage(const std::string& source);

// The cache file a web address maps to (whether or not it exists).
std::string cacheFilePath(const std::string& source);

}  // namespace qn::covers
