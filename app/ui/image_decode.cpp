#include "app/ui/image_decode.h"

#include <png.h>
#include <stb_image.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "app/ui/image_formats.h"

namespace qn::images {
namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.compare(0, prefix.size(), prefix) == 0;
}

const unsigned char* data(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

// ---- JPEG: libjpeg-turbo, scaled by a power of two (or k/8) towards the size asked for ----

struct TurboHandle {
    tjhandle handle = tjInitDecompress();
    ~TurboHandle() {
        if (handle != nullptr) tjDestroy(handle);
    }
};

// The smallest scale of the decoder whose longer side still reaches the size asked for (or the
// whole image when that is smaller), so the area average that follows has enough to work with.
tjscalingfactor jpegScale(int width, int height, int maxSide) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    tjscalingfactor best{1, 1};
    const int longer = std::max(width, height);
    const int wanted = std::min(longer, maxSide);
    int bestSide = longer;
    for (int i = 0; factors != nullptr && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom) continue;
        const int side = TJSCALED(longer, f);
        if (side >= wanted && side < bestSide) {
            best = f;
            bestSide = side;
        }
    }
    return best;
}

// Adobe's CMYK as files store it (inverted): each colour times black.
void cmykToRgba(std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned k = pixels[i + 3];
        for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>((pixels[i + c] * k + 127) / 255);
        pixels[i + 3] = 255;
    }
}

std::optional<DecodedImage> decodeJpeg(std::string_view bytes, int maxSide) {
    if (bytes.size() > ULONG_MAX) return std::nullopt;
    TurboHandle turbo;
    if (turbo.handle == nullptr) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(turbo.handle, data(bytes), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) != 0 ||
        !decodableSize(width, height)) {
        return std::nullopt;
    }
    const tjscalingfactor scale = jpegScale(width, height, maxSide);
    DecodedImage image;
    image.width = TJSCALED(width, scale);
    image.height = TJSCALED(height, scale);
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    // A file with a damaged tail still gives its picture (a warning, as viewers show it); a
    // progressive file with absurdly many scans is refused rather than worked through for minutes.
    if (tjDecompress2(turbo.handle, data(bytes), static_cast<unsigned long>(bytes.size()), image.pixels.data(),
                      image.width, 0, image.height, cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(turbo.handle) != TJERR_WARNING) {
        return std::nullopt;
    }
    if (cmyk) cmykToRgba(image.pixels);
    return image;
}

// ---- PNG: libpng's simplified reader (it cannot scale) ----

std::optional<DecodedImage> decodePng(std::string_view bytes, int) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) return std::nullopt;
    std::unique_ptr<png_image, void (*)(png_image*)> release(&png, png_image_free);
    if (!decodableSize(png.width, png.height)) return std::nullopt;
    png.format = PNG_FORMAT_RGBA;
    DecodedImage image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) return std::nullopt;
    return image;
}

// ---- WebP: libwebp, scaled while decoding to exactly the capped size ----

std::optional<DecodedImage> decodeWebp(std::string_view bytes, int maxSide) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    if (WebPGetFeatures(data(bytes), bytes.size(), &config.input) != VP8_STATUS_OK ||
        !decodableSize(config.input.width, config.input.height)) {
        return std::nullopt;
    }
    DecodedImage image;
    cappedSize(config.input.width, config.input.height, maxSide, image.width, image.height);
    if (image.width != config.input.width || image.height != config.input.height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = image.width;
        config.options.scaled_height = image.height;
    }
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
    // Decoded straight into our buffer: libwebp allocates nothing of the picture's size itself.
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = image.width * 4;
    config.output.u.RGBA.size = image.pixels.size();
    const VP8StatusCode status = WebPDecode(data(bytes), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::nullopt;
    return image;
}

// ---- GIF and BMP: stb_image, for the formats no maintained decoder here reads ----

std::optional<DecodedImage> decodeWithStb(std::string_view bytes, int) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(data(bytes), length, &width, &height, &channels) == 0 ||
        !decodableSize(width, height)) {
        return std::nullopt;
    }
    stbi_uc* rgba = stbi_load_from_memory(data(bytes), length, &width, &height, &channels, 4);
    if (rgba == nullptr) return std::nullopt;
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(rgba, rgba + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(rgba);
    return image;
}

struct Decoder {
    std::string_view name;
    bool (*takes)(std::string_view bytes);
    std::optional<DecodedImage> (*decode)(std::string_view bytes, int maxSide);
};

// Picked by content alone, never by the file name: a picture saved with the wrong extension
// still shows, and no decoder is ever handed another format's bytes.
constexpr Decoder kDecoders[] = {
    {"jpeg", [](std::string_view b) { return startsWith(b, "\xFF\xD8\xFF"); }, decodeJpeg},
    {"png", [](std::string_view b) { return startsWith(b, "\x89PNG\r\n\x1A\n"); }, decodePng},
    {"webp", [](std::string_view b) { return startsWith(b, "RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP"; },
     decodeWebp},
    {"tiff", looksLikeTiff, [](std::string_view b, int) { return decodeTiff(b); }},
    {"heif", looksLikeHeif, [](std::string_view b, int) { return decodeHeif(b); }},
    {"gif", [](std::string_view b) { return startsWith(b, "GIF87a") || startsWith(b, "GIF89a"); }, decodeWithStb},
    {"bmp", [](std::string_view b) { return startsWith(b, "BM"); }, decodeWithStb},
};

const Decoder* decoderFor(std::string_view bytes) {
    for (const Decoder& decoder : kDecoders) {
        if (decoder.takes(bytes)) return &decoder;
    }
    return nullptr;
}

}  // namespace

std::string_view imageFormat(std::string_view bytes) {
    const Decoder* decoder = decoderFor(bytes);
    return decoder != nullptr ? decoder->name : std::string_view();
}

bool decodableSize(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxDecodedSide && height <= kMaxDecodedSide &&
           width * height <= kMaxDecodedPixels;
}

std::optional<DecodedImage> decodeImage(std::string_view bytes, int maxSide) {
    const Decoder* decoder = decoderFor(bytes);
    if (decoder == nullptr || maxSide < 1) return std::nullopt;
    std::optional<DecodedImage> image = decoder->decode(bytes, maxSide);
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    if (image->width > maxSide || image->height > maxSide) return capSize(*image, maxSide);
    return image;
}

void cappedSize(int width, int height, int maxSide, int& cappedWidth, int& cappedHeight) {
    if (width <= maxSide && height <= maxSide) {
        cappedWidth = width;
        cappedHeight = height;
        return;
    }
    const double s = static_cast<double>(maxSide) / std::max(width, height);
    cappedWidth = std::max(1, static_cast<int>(width * s));
    cappedHeight = std::max(1, static_cast<int>(height * s));
}

DecodedImage capSize(const DecodedImage& image, int maxSide) {
    if (image.width <= maxSide && image.height <= maxSide) return image;
    DecodedImage out;
    cappedSize(image.width, image.height, maxSide, out.width, out.height);
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
    for (int y = 0; y < out.height; ++y) {
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * image.height / out.height);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * image.height / out.height));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = static_cast<int>(static_cast<int64_t>(x) * image.width / out.width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * image.width / out.width));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* row = image.pixels.data() + (static_cast<size_t>(sy) * image.width + x0) * 4;
                for (int sx = x0; sx < x1; ++sx, row += 4) {
                    for (int c = 0; c < 4; ++c) sum[c] += row[c];
                }
            }
            const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            uint8_t* target = out.pixels.data() + (static_cast<size_t>(y) * out.width + x) * 4;
            for (int c = 0; c < 4; ++c) target[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace qn::images
