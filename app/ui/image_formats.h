#pragma once
// Cover formats the cache's usual readers do not know: TIFF (libtiff) and HEIF images, that is
// HEIC and AVIF (libheif). Each is chosen by the file's first bytes, never by its name. Pictures
// over decodableSize's limits, or too large to decode whole within kMaxDecodeBytes, are refused
// from their header, before any pixel is read. The decoder table of image_decode.cpp picks them.
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/decoded_image.h"

namespace qn::images {

bool looksLikeTiff(std::string_view bytes);
bool looksLikeHeif(std::string_view bytes);

// RGBA pixels of the first picture (TIFF) or the primary picture (HEIF, with its longer side at
// most maxSide); none when the bytes are damaged, of a kind the library cannot read, or too large
// (also to decode whole within kMaxDecodeBytes, which `why` then tells).
std::optional<DecodedImage> decodeTiff(std::string_view bytes, int maxSide, std::string& why);
std::optional<DecodedImage> decodeHeif(std::string_view bytes, int maxSide, std::string& why);

}  // namespace qn::images
