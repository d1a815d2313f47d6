#include "app/ui/image_decode.h"

#include <png.h>
#include <stb_image.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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

// Whether the JPEG comes in several scans (progressive, or one colour at a time): then the decoder
// keeps the coefficients of the whole picture until the last scan, however small it scales it.
// Read from the markers up to the first scan; markers it cannot follow count as several scans.
bool jpegHasSeveralScans(std::string_view bytes) {
    int components = 0;
    bool progressive = false;
    for (size_t at = 2; at + 4 <= bytes.size();) {
        if (static_cast<uint8_t>(bytes[at]) != 0xFF) return true;
        const auto marker = static_cast<uint8_t>(bytes[at + 1]);
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // fill, or no length
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        const size_t length = static_cast<size_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
                              static_cast<uint8_t>(bytes[at + 3]);
        const size_t segment = at + 4;  // after the length
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && segment + 5 < bytes.size()) {
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            components = static_cast<uint8_t>(bytes[segment + 5]);
        }
        if (marker == 0xDA) {
            const int inScan = segment < bytes.size() ? static_cast<uint8_t>(bytes[segment]) : 0;
            return progressive || inScan < components;
        }
        if (length < 2) return true;
        at += 2 + length;
    }
    return true;
}

// The coefficients the decoder keeps per pixel of a picture in several scans: two bytes for each
// sample, with colour planes of a smaller subsampling holding fewer samples.
double jpegCoefficientBytes(int subsampling, int colorspace) {
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return 8;
    switch (subsampling) {
        case TJSAMP_GRAY: return 2;
        case TJSAMP_420:
        case TJSAMP_411: return 3;
        case TJSAMP_422:
        case TJSAMP_440: return 4;
        default: return 6;
    }
}

// Adobe's CMYK as files store it (inverted): each colour times black.
void cmykToRgba(std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned k = pixels[i + 3];
        for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>((pixels[i + c] * k + 127) / 255);
        pixels[i + 3] = 255;
    }
}

std::optional<DecodedImage> decodeJpeg(std::string_view bytes, int maxSide, std::string& why) {
    if (bytes.size() > ULONG_MAX) return std::nullopt;
    TurboHandle turbo;
    if (turbo.handle == nullptr) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(turbo.handle, data(bytes), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) != 0 ||
        !decodableSize(width, height)) {
        return std::nullopt;
    }
    if (jpegHasSeveralScans(bytes) &&
        !affordableDecode("progressive jpeg", width, height, jpegCoefficientBytes(subsampling, colorspace), why)) {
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

// ---- PNG: libpng a row at a time, each row shrunk as it arrives ----

struct PngSource {
    const unsigned char* bytes;
    size_t size;
    size_t at;
};

void readPngBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->at) png_error(png, "the file ends early");
    std::memcpy(out, source->bytes + source->at, count);
    source->at += count;
}

// A damaged cover is the failed box, not a line on standard error.
[[noreturn]] void quietPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietPngWarning(png_structp, png_const_charp) {}

struct PngLayout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int passes = 1;  // 7 for an interlaced picture
};

// libpng reports failures by a long jump back here. So nothing in these two functions has a
// destructor that the jump could skip; the buffers belong to the caller.
bool readPngLayout(png_structp png, png_infop info, PngLayout& layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    // Every kind of PNG as 8-bit RGBA, turned to sRGB as the simplified reader does it.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    layout.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    return png_get_rowbytes(png, info) == static_cast<size_t>(layout.width) * 4;
}

// Rows of a picture that is not interlaced go one by one into the shrinker; an interlaced one
// fills the whole picture pass by pass first.
bool readPngRows(png_structp png, const PngLayout& layout, uint8_t* rows, RowShrinker& shrinker) {
    if (setjmp(png_jmpbuf(png))) return false;
    const size_t rowBytes = static_cast<size_t>(layout.width) * 4;
    for (int pass = 0; pass < layout.passes; ++pass) {
        for (png_uint_32 y = 0; y < layout.height; ++y) {
            uint8_t* row = layout.passes == 1 ? rows : rows + y * rowBytes;
            png_read_row(png, row, nullptr);
            if (layout.passes == 1) shrinker.addRow(row);
        }
    }
    if (layout.passes > 1) {
        for (png_uint_32 y = 0; y < layout.height; ++y) shrinker.addRow(rows + y * rowBytes);
    }
    return true;
}

std::optional<DecodedImage> decodePng(std::string_view bytes, int maxSide, std::string& why) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietPngError, quietPngWarning);
    if (png == nullptr) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    struct Release {
        png_structp png;
        png_infop info;
        ~Release() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
    } release{png, info};
    if (info == nullptr) return std::nullopt;
    PngSource source{data(bytes), bytes.size(), 0};
    png_set_read_fn(png, &source, readPngBytes);
    PngLayout layout;
    if (!readPngLayout(png, info, layout) || !decodableSize(layout.width, layout.height)) return std::nullopt;
    // Passes of an interlaced picture each cover all of it: it is held whole until the last.
    if (layout.passes > 1 && !affordableDecode("interlaced png", layout.width, layout.height, 4, why)) {
        return std::nullopt;
    }
    std::vector<uint8_t> rows(static_cast<size_t>(layout.width) * 4 * (layout.passes > 1 ? layout.height : 1));
    RowShrinker shrinker(static_cast<int>(layout.width), static_cast<int>(layout.height), maxSide);
    if (!readPngRows(png, layout, rows.data(), shrinker)) return std::nullopt;
    return shrinker.take();
}

// ---- WebP: libwebp, scaled while decoding to exactly the capped size ----

std::optional<DecodedImage> decodeWebp(std::string_view bytes, int maxSide, std::string& why) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    if (WebPGetFeatures(data(bytes), bytes.size(), &config.input) != VP8_STATUS_OK ||
        !decodableSize(config.input.width, config.input.height)) {
        return std::nullopt;
    }
    // Lossy colour is decoded a band at a time; a lossless picture, and transparency, are decoded
    // whole (as 32-bit pixels) before they are scaled.
    if ((config.input.format == 2 || config.input.has_alpha) &&
        !affordableDecode(config.input.format == 2 ? "lossless webp" : "webp with transparency", config.input.width,
                          config.input.height, 4, why)) {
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

std::optional<DecodedImage> decodeWithStb(std::string_view bytes, int maxSide, std::string& why) {
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(data(bytes), length, &width, &height, &channels) == 0 ||
        !decodableSize(width, height)) {
        return std::nullopt;
    }
    // stb_image decodes the whole picture; a GIF's frame is drawn on a canvas of the declared size,
    // beside a copy of its background and a byte per pixel of its history.
    const bool gif = startsWith(bytes, "GIF");
    if (!affordableDecode(gif ? "gif" : "bmp", width, height, gif ? 9 : 4, why)) return std::nullopt;
    std::unique_ptr<stbi_uc, void (*)(void*)> rgba(stbi_load_from_memory(data(bytes), length, &width, &height,
                                                                         &channels, 4),
                                                   stbi_image_free);
    if (rgba == nullptr) return std::nullopt;
    return capSize(rgba.get(), width, height, static_cast<size_t>(width) * 4, maxSide);
}

struct Decoder {
    std::string_view name;
    bool (*takes)(std::string_view bytes);
    std::optional<DecodedImage> (*decode)(std::string_view bytes, int maxSide, std::string& why);
};

// Picked by content alone, never by the file name: a picture saved with the wrong extension
// still shows, and no decoder is ever handed another format's bytes.
constexpr Decoder kDecoders[] = {
    {"jpeg", [](std::string_view b) { return startsWith(b, "\xFF\xD8\xFF"); }, decodeJpeg},
    {"png", [](std::string_view b) { return startsWith(b, "\x89PNG\r\n\x1A\n"); }, decodePng},
    {"webp", [](std::string_view b) { return startsWith(b, "RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP"; },
     decodeWebp},
    {"tiff", looksLikeTiff, decodeTiff},
    {"heif", looksLikeHeif, decodeHeif},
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

std::optional<DecodedImage> decodeImage(std::string_view bytes, int maxSide, std::string& why) {
    const Decoder* decoder = decoderFor(bytes);
    if (decoder == nullptr || maxSide < 1) return std::nullopt;
    std::optional<DecodedImage> image = decoder->decode(bytes, maxSide, why);
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    if (image->width > maxSide || image->height > maxSide) return capSize(*image, maxSide);
    return image;
}

}  // namespace qn::images
