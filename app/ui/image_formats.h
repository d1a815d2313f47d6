#pragma once
// Cover formats the cache's usual readers do not know: TIFF (libtiff) and HEIF images, that is
// HEIC and AVIF (libheif). Each is chosen by the file's first bytes, never by its name. Pictures
// larger than the cache could ever show are refused from their header, before any pixel is read.
#include <optional>
#include <string_view>

#include "app/ui/image_cache_core.h"

namespace qn::images {

// The largest picture decoded: per side, and in pixels.
inline constexpr int kLargestDecodedSide = 16384;
inline constexpr long long kLargestDecodedPixels = 64LL * 1024 * 1024;

bool looksLikeTiff(std::string_view bytes);
bool looksLikeHeif(std::string_view bytes);

// RGBA pixels of the first picture (TIFF) or the primary picture (HEIF); none when the bytes are
// damaged, of a kind the library cannot read, or too large.
std::optional<DecodedImage> decodeTiff(std::string_view bytes);
std::optional<DecodedImage> decodeHeif(std::string_view bytes);

}  // namespace qn::images
