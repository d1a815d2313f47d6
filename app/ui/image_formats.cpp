#include "app/ui/image_formats.h"

#include <libheif/heif.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>

namespace qn::images {
namespace {

// libtiff reads the file from memory through these.
struct MemoryFile {
    std::string_view bytes;
    toff_t at = 0;
};

tsize_t readMemory(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->at >= file->bytes.size()) return 0;
    const size_t count = std::min<size_t>(static_cast<size_t>(size), file->bytes.size() - file->at);
    std::memcpy(buffer, file->bytes.data() + file->at, count);
    file->at += count;
    return static_cast<tsize_t>(count);
}

tsize_t writeNothing(thandle_t, tdata_t, tsize_t) { return 0; }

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
    return head == "II*\0"sv || head == "MM\0*"sv || head == "II+\0"sv || head == "MM\0+"sv;
}

bool looksLikeHeif(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.compare(4, 4, "ftyp") != 0) return false;
    const int length = static_cast<int>(std::min<size_t>(bytes.size(), 4096));
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(bytes.data()), length) != heif_filetype_no;
}

std::optional<DecodedImage> decodeTiff(std::string_view bytes, int, std::string* refusal) {
    MemoryFile file{bytes};
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
    if (!options) return std::nullopt;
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
    if (!affordableDecode("tiff", width, height, 8, refusal)) return std::nullopt;
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) {
        return std::nullopt;
    }
    DecodedImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.reserve(raster.size() * 4);
    for (const uint32_t pixel : raster) {
        image.pixels.insert(image.pixels.end(), {static_cast<uint8_t>(TIFFGetR(pixel)), static_cast<uint8_t>(TIFFGetG(pixel)),
                                                 static_cast<uint8_t>(TIFFGetB(pixel)), static_cast<uint8_t>(TIFFGetA(pixel))});
    }
    return image;
}

std::optional<DecodedImage> decodeHeif(std::string_view bytes, int maxSide, std::string* refusal) {
    static std::once_flag started;
    std::call_once(started, [] { heif_init(nullptr); });

    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (!context) return std::nullopt;
    heif_context_set_maximum_image_size_limit(context.get(), kMaxDecodedSide);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return std::nullopt;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle, heif_image_handle_release);
    const int declaredWidth = heif_image_handle_get_width(handle.get());
    const int declaredHeight = heif_image_handle_get_height(handle.get());
    // Decoded whole: the colour planes as coded (4:2:0 at least) and the RGBA picture made of them.
    if (!decodableSize(declaredWidth, declaredHeight) ||
        !affordableDecode("heif", declaredWidth, declaredHeight, 5.5, refusal)) {
        return std::nullopt;
    }
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> picture(rawImage, heif_image_release);
    const int width = heif_image_get_width(picture.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(picture.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || !decodableSize(width, height) || stride < width * 4) return std::nullopt;
    return capSize(plane, width, height, static_cast<size_t>(stride), maxSide);
}

}  // namespace qn::images
