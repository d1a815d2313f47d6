/*
 * Recognises TIFF and HEIF data by its first bytes and turns it into RGBA pixels. decodeTiff hands
 * libtiff a set of callbacks that read from a MemoryFile, has it fill a whole raster, then copies
 * that out byte by byte. decodeHeif has libheif decode to luma and chroma planes and lets
 * capSizeByRows ask for one RGBA row at a time, coloured by the YCbCrToRgb that colourMatrixOf
 * reads from the picture. Both check the declared size and the memory cost before decoding, and
 * both answer a failure with an empty optional.
 */
#include "app/ui/image_formats.h"

#include <libheif/heif.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace qn::images {
namespace {

// libtiff reads the file from memory through these.
struct MemoryFile {
    // Borrowed, not copied: the caller's buffer has to stay alive until the TIFF handle is closed.
    std::string_view bytes;
    toff_t at = 0;
};

// Reads like a file: at most what is left, moving the position on by as much. With 10 bytes left a
// request for 16 gives 10, and the next one gives 0. The position is compared before the
// subtraction, so a seek past the end cannot make the remaining count wrap around.
tsize_t readMemory(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->at >= file->bytes.size()) return 0;
    const size_t count = std::min<size_t>(static_cast<size_t>(size), file->bytes.size() - file->at);
    std::memcpy(buffer, file->bytes.data() + file->at, count);
    file->at += count;
    return static_cast<tsize_t>(count);
}

tsize_t writeNothing(thandle_t, tdata_t, tsize_t) { return 0; }

// Colour from a picture's luma and chroma, by the matrix and range its colour profile names
// (BT.601 at full range without one, as libheif itself takes it).
struct YCbCrToRgb {
    double kr = 0.299;
    double kb = 0.114;
    bool fullRange = true;

    // Red and blue follow from luma plus their own chroma difference; green is what remains once
    // their weighted shares are taken out of luma, so the three weights add up to 1. Chroma of 128
    // is neutral and gives grey, r = g = b = y. In the limited range luma 16 becomes 0 and 235
    // becomes 219 * 255 / 219 = 255.
    void convert(uint8_t luma, uint8_t blue, uint8_t red, uint8_t* rgb) const {
        const double y = fullRange ? luma : (luma - 16) * (255.0 / 219.0);
        const double cb = fullRange ? blue - 128.0 : (blue - 128.0) * (255.0 / 224.0);
        const double cr = fullRange ? red - 128.0 : (red - 128.0) * (255.0 / 224.0);
        const double r = y + 2 * (1 - kr) * cr;
        const double b = y + 2 * (1 - kb) * cb;
        const double g = (y - kr * r - kb * b) / (1 - kr - kb);
        // Adding a half before the cast, which truncates, rounds to the nearest value. The clamp
        // has to come before the cast, since strong chroma takes values below 0 or above 255.
        // Three bytes are written; the fourth, alpha, is left to the caller.
        for (const double value : {r, g, b}) *rgb++ = static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
    }
};

// Starts from the defaults of YCbCrToRgb and replaces what the picture's profile names. The
// profile is allocated by libheif for the caller, so every path that received one must reach the
// free below.
YCbCrToRgb colourMatrixOf(const heif_image* picture) {
    YCbCrToRgb matrix;
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_get_nclx_color_profile(picture, &nclx).code != heif_error_Ok || nclx == nullptr) return matrix;
    switch (nclx->matrix_coefficients) {
        case heif_matrix_coefficients_ITU_R_BT_709_5:
            matrix.kr = 0.2126;
            matrix.kb = 0.0722;
            break;
        case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
            matrix.kr = 0.2627;
            matrix.kb = 0.0593;
            break;
        // Other matrices keep the default weights, but the range flag below is still taken from
        // the profile.
        default:
            break;
    }
    matrix.fullRange = nclx->full_range_flag != 0;
    heif_nclx_color_profile_free(nclx);
    return matrix;
}

// SEEK_SET keeps the base at 0. From position 100, a step of -10 arrives as the largest offset
// minus 9, and the unsigned sum comes out as 90. A position past the end is stored as it is;
// readMemory then reports no more bytes.
toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = file->at;
    if (whence == SEEK_END) base = file->bytes.size();
    // Offsets are unsigned: a step back arrives wrapped around, and wraps back here.
    file->at = base + offset;
    return file->at;
}

int closeNothing(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// A result of 0 says that the file cannot be mapped, so libtiff goes through readMemory and
// seekMemory.
int mapNothing(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapNothing(thandle_t, tdata_t, toff_t) {}

// A damaged cover is the failed box, not a line on standard error.
int quietly(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

bool looksLikeTiff(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    const std::string_view head = bytes.substr(0, 4);
    // Classic and big TIFF, both byte orders.
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero bytes inside the literals: each is four characters long, where
    // a plain C string would end at its first zero.
    return head == "II*\0"sv || head == "MM\0*"sv || head == "II+\0"sv || head == "MM\0+"sv;
}

bool looksLikeHeif(std::string_view bytes) {
    // An ISO media file starts with a four-byte box length, then "ftyp" at offset 4 and the
    // four-byte major brand, so 12 bytes are the least that can be judged.
    if (bytes.size() < 12 || bytes.compare(4, 4, "ftyp") != 0) return false;
    // The cap also keeps the size within an int, which is what libheif takes.
    const int length = static_cast<int>(std::min<size_t>(bytes.size(), 4096));
    // Anything but a definite no passes, so a true here does not promise that decodeHeif will
    // manage the picture.
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.data()), length) != heif_filetype_no;
}

// The unnamed int is the size cap, which is not applied here: the picture comes back at its own
// size. `why` is handed to affordableDecode alone, so the other failures leave it untouched.
std::optional<DecodedImage> decodeTiff(std::string_view bytes, int, std::string& why) {
    MemoryFile file{bytes};
    // The order of these locals matters. They are destroyed in reverse, so the TIFF is closed
    // first, while the MemoryFile its callbacks point to still exists.
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
    if (!options) return std::nullopt;
    // Set on these options, the handlers hold for this one handle and not for the whole process.
    // Their result of 1 tells libtiff that the message is dealt with, so its global handlers are
    // not called as well.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quietly, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quietly, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDecodedPixels * 4));
    std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(
        TIFFClientOpenExt("cover", "rm", &file, readMemory, writeNothing, seekMemory, closeNothing, memorySize,
                          mapNothing, unmapNothing, options.get()),
        TIFFClose);
    if (!tiff) return std::nullopt;
    uint32_t width = 0, height = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || !decodableSize(width, height)) {
        return std::nullopt;
    }
    // The library's raster and its RGBA copy, both whole.
    if (!affordableDecode("tiff", width, height, 8, why)) return std::nullopt;
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // The orientation puts the top row first, as the copy below needs it; libtiff's plain
    // TIFFReadRGBAImage would start at the bottom left.
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) {
        return std::nullopt;
    }
    DecodedImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.reserve(raster.size() * 4);
    for (const uint32_t pixel : raster) {
        // The macros take each channel out of the packed value by shifting, so the bytes come out
        // as R, G, B, A whatever the byte order of the machine.
        image.pixels.insert(image.pixels.end(), {static_cast<uint8_t>(TIFFGetR(pixel)), static_cast<uint8_t>(TIFFGetG(pixel)),
                                                 static_cast<uint8_t>(TIFFGetB(pixel)), static_cast<uint8_t>(TIFFGetA(pixel))});
    }
    return image;
}

// The checks run from cheap to costly: container, primary picture, declared size and budget, and
// only then the decoding. The planes are checked again afterwards, because the row loop relies on
// their real sizes.
std::optional<DecodedImage> decodeHeif(std::string_view bytes, int maxSide, std::string& why) {
    static std::once_flag started;
    // Decodes may start on several threads; call_once makes the later ones wait until the library
    // is ready.
    std::call_once(started, [] { heif_init(nullptr); });

    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (!context) return std::nullopt;
    heif_context_set_maximum_image_size_limit(context.get(), kMaxDecodedSide);
    // The context keeps pointing into `bytes`, so the buffer must outlive it; both uses end within
    // this function.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return std::nullopt;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle, heif_image_handle_release);
    const int declaredWidth = heif_image_handle_get_width(handle.get());
    const int declaredHeight = heif_image_handle_get_height(handle.get());
    // Decoded to its colour planes as coded (4:2:0 for the pictures of cameras and of the usual
    // encoders): the decoder's planes and libheif's copy of them, each a byte and a half per pixel,
    // two bytes a sample past 8 bits, and the transparency as a plane more. The RGBA picture is
    // never made whole: each row is made from the planes as it is shrunk to the capped size.
    const int lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    // Bytes per sample. An 8-bit picture without alpha costs 2 * 1 * 1.5 = 3 bytes a pixel, so
    // 4096 x 4096 is counted as 50,331,648 bytes; a 10-bit one with alpha costs 2 * 2 * 2.5 = 10 a
    // pixel.
    const double sample = lumaBits > 8 ? 2.0 : 1.0;
    const double alpha = heif_image_handle_has_alpha_channel(handle.get()) ? 1.0 : 0.0;
    if (!decodableSize(declaredWidth, declaredHeight) ||
        !affordableDecode("heif", declaredWidth, declaredHeight, 2 * sample * (1.5 + alpha), why)) {
        return std::nullopt;
    }
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
        heif_decoding_options_alloc(), heif_decoding_options_free);
    if (!options) return std::nullopt;
    // The row loop reads one byte per sample, so deeper pictures have to be brought down to 8
    // bits; the check of the planes below refuses any luma that is not.
    options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_YCbCr, heif_chroma_420, options.get()).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> picture(rawImage, heif_image_release);
    const int width = heif_image_get_width(picture.get(), heif_channel_Y);
    const int height = heif_image_get_height(picture.get(), heif_channel_Y);
    const int chromaWidth = heif_image_get_width(picture.get(), heif_channel_Cb);
    const int chromaHeight = heif_image_get_height(picture.get(), heif_channel_Cb);
    int yStride = 0, cbStride = 0, crStride = 0, alphaStride = 0;
    const uint8_t* luma = heif_image_get_plane_readonly(picture.get(), heif_channel_Y, &yStride);
    const uint8_t* cb = heif_image_get_plane_readonly(picture.get(), heif_channel_Cb, &cbStride);
    const uint8_t* cr = heif_image_get_plane_readonly(picture.get(), heif_channel_Cr, &crStride);
    const uint8_t* alphaPlane = heif_image_has_channel(picture.get(), heif_channel_Alpha)
                                    ? heif_image_get_plane_readonly(picture.get(), heif_channel_Alpha, &alphaStride)
                                    : nullptr;
    // These conditions keep the row loop inside the planes: each stride covers its row, chroma has
    // at least one sample and no more than luma each way, and alpha, which is read at luma's own x
    // and y, has exactly luma's size.
    if (luma == nullptr || cb == nullptr || cr == nullptr || !decodableSize(width, height) || chromaWidth < 1 ||
        chromaHeight < 1 || chromaWidth > width || chromaHeight > height || yStride < width || cbStride < chromaWidth ||
        crStride < chromaWidth || heif_image_get_bits_per_pixel_range(picture.get(), heif_channel_Y) != 8 ||
        (alphaPlane != nullptr && (alphaStride < width ||
                                   heif_image_get_width(picture.get(), heif_channel_Alpha) != width ||
                                   heif_image_get_height(picture.get(), heif_channel_Alpha) != height))) {
        return std::nullopt;
    }
    const YCbCrToRgb toRgb = colourMatrixOf(picture.get());
    // The callback fills one full-width row, four bytes a pixel. It reads straight from the planes
    // that `picture` owns, so it may be called only while this function runs.
    return capSizeByRows(width, height, maxSide, [&](int y, uint8_t* rgba) {
        const uint8_t* lumaRow = luma + static_cast<size_t>(y) * static_cast<size_t>(yStride);
        // Takes the chroma row that covers this luma row, without blending neighbours. With 5 luma
        // rows and 3 chroma rows, y = 4 gives 4 * 3 / 5 = 2, the last one; as y stays below
        // height, the result stays below chromaHeight. Columns work the same way.
        const size_t chromaRow = static_cast<size_t>(static_cast<int64_t>(y) * chromaHeight / height);
        const uint8_t* cbRow = cb + chromaRow * static_cast<size_t>(cbStride);
        const uint8_t* crRow = cr + chromaRow * static_cast<size_t>(crStride);
        for (int x = 0; x < width; ++x, rgba += 4) {
            const size_t chromaColumn = static_cast<size_t>(static_cast<int64_t>(x) * chromaWidth / width);
            toRgb.convert(lumaRow[x], cbRow[chromaColumn], crRow[chromaColumn], rgba);
            rgba[3] = alphaPlane != nullptr ? alphaPlane[static_cast<size_t>(y) * static_cast<size_t>(alphaStride) +
                                                         static_cast<size_t>(x)]
                                            : 255;
        }
    });
}

}  // namespace qn::images
