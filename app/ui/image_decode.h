#pragma once
// Cover image decoding: the file's first bytes pick the decoder (libjpeg-turbo for JPEG, libpng for
// PNG, libwebp for WebP, libtiff for TIFF, libheif for HEIC and AVIF, stb_image for GIF and BMP),
// and the size is read from the header and checked before a single pixel is decoded. A picture is
// never decoded at a size that costs more than kMaxDecodeBytes: JPEG and WebP decode straight to
// about the size asked for, PNG a row at a time into the capped size, and a picture a decoder could
// only hold whole at a larger cost is refused. The result is RGBA with its longer side capped by
// area averaging. A new format is one more line in the table of decoders.
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/decoded_image.h"

namespace qn::images {

// The decoder's name for the bytes ("jpeg", "png", "webp", "tiff", "heif", "gif", "bmp"); empty
// when none takes them.
std::string_view imageFormat(std::string_view bytes);
// The image with its longer side at most maxSide; none for a format no decoder takes, a size
// over the limits, data the decoder refuses, or a picture that would cost more than
// kMaxDecodeBytes to decode (then `why` says so for the log; the other failures leave it alone).
std::optional<DecodedImage> decodeImage(std::string_view bytes, int maxSide, std::string& why);
}  // namespace qn::images
