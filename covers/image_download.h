#pragma once
// Cover images as local files. A local path is used where it lies; a web address maps to one
// file of the cover cache, "<covers folder>/<sha1 of its cache key>.img", downloaded on first
// need. A download is written to that path + ".part" and moved into place only when it is
// complete and looks like an image, so readers never see a partial or an error page. A download
// is cut, and removed, once it passes kLargestPicture as it unpacks: an endless answer, or a small
// compressed one that unpacks to gigabytes, never fills the disk. Nothing removes cache files.
#include <cstddef>
#include <string>

namespace qn::covers {

// Far above any cover the services offer, and below what the image cache reads of a file to show
// it, so that no picture is kept that could not be shown for its size.
constexpr size_t kLargestPicture = size_t{32} << 20;

// The longest one picture's download may take, however steadily a server trickles its bytes:
// a server that sends one byte now and then never lets the stall time-out end it.
constexpr double kPictureDeadlineSeconds = 120;
// Sets that longest time (for tests, which cannot wait two minutes); any thread.
void setPictureDeadline(double seconds);

// Whether a downloaded file holds a picture the program can show (`why` says why not); the image
// decoder lives above this layer, so start-up hands it in. Without it, a download is kept by its
// size and first bytes alone. Set before any download starts.
using PictureCheck = bool (*)(const std::string& path, std::string& why);
void setPictureCheck(PictureCheck check);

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
