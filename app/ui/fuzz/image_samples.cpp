/*
 * Makes picture files as byte strings, either through a format's encoder library or byte by byte
 * from the format's layout. The good pictures are one flat colour, except where the caller passes
 * its own pixels. The crafted ones reuse the same writers, then claim another size, or stop after
 * the header, or carry a table no encoder would write. Two functions at the end gather both kinds
 * into named lists for the fuzz run. Most failures throw std::runtime_error, but heifOf returns an
 * empty string, because its encoder may not be installed.
 */
#include "app/ui/fuzz/image_samples.h"

#include <cstdio>
// jpeglib.h needs stdio's FILE first.
#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdlib>
#include <iterator>
#include <stdexcept>

namespace qn::test {
namespace {

// Rows follow each other without padding, so callers pass a stride of width * 4, or 0 where the
// library takes that to mean tightly packed. A 40 x 30 picture gives 4800 bytes.
std::vector<uint8_t> rgbaOf(int width, int height, SamplePixel colour) {
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {colour.r, colour.g, colour.b, colour.a});
    return pixels;
}

// Lowest byte first, and bits above count bytes are dropped: 300 in 2 bytes becomes 2C 01.
void putLE(std::string& bytes, uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Four bytes, highest first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
void putBE(std::string& bytes, uint32_t value) {
    for (int i = 3; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A chunk is length, type, payload and checksum. The length counts the payload alone, while the
// checksum covers the type as well, which is why the two are joined before either is written. The
// type must have four characters.
void pngChunk(std::string& png, const char* type, const std::string& payload) {
    putBE(png, static_cast<uint32_t>(payload.size()));
    const std::string typed = std::string(type, 4) + payload;
    png += typed;
    putBE(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// GIF's LZW with a clear code before every second pixel, so the codes never grow past 3 bits.
std::string gifPixels(int count) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    // Codes are packed from the low bit up, 3 bits each, and whole bytes leave as soon as they are
    // full. For one pixel the codes 4, 1, 5 add up to 4 + 8 + 320 = 0x14C, which is written as 4C
    // 01.
    auto code = [&](uint32_t value) {
        buffer |= value << bits;
        bits += 3;
        while (bits >= 8) {
            out += static_cast<char>(buffer & 0xFF);
            buffer >>= 8;
            bits -= 8;
        }
    };
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) code(4);  // clear
        code(1);                  // the colour at index 1
    }
    code(5);  // end
    // Fewer than 8 bits can be left here; they go out as a last byte with zero high bits.
    if (bits > 0) out += static_cast<char>(buffer & 0xFF);
    std::string blocks;
    // A GIF sub-block has its length in one byte, so it holds at most 255 bytes: 600 bytes become
    // blocks of 255, 255 and 90.
    for (size_t at = 0; at < out.size(); at += 255) {
        const std::string block = out.substr(at, 255);
        blocks += static_cast<char>(block.size());
        blocks += block;
    }
    // The block of length zero ends the chain; without it a reader would take the file's trailer
    // for another length.
    return blocks + '\0';
}

// The four bytes of the colour are read in the order pixelFormat names, so for CMYK the fields r,
// g, b, a hold C, M, Y, K.
std::string compressJpeg(int width, int height, SamplePixel colour, int pixelFormat, int subsampling, int flags) {
    const std::vector<uint8_t> pixels = rgbaOf(width, height, colour);
    tjhandle handle = tjInitCompress();
    // Left null so that TurboJPEG allocates the output itself, which is why tjFree releases it.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed =
        tjCompress2(handle, pixels.data(), width, 0, height, pixelFormat, &jpeg, &size, subsampling, 90, flags);
    // Copied before the buffer is freed. A failure is only noted as an empty string here, so that
    // the buffer and the handle are released before the throw.
    std::string bytes = failed ? std::string() : std::string(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    if (bytes.empty()) throw std::runtime_error("JPEG sample could not be made");
    return bytes;
}

}  // namespace

// Alpha does not reach the file, since JPEG has no channel for it. Quality is fixed at 90 by
// compressJpeg.
std::string jpegOf(int width, int height, SamplePixel colour, bool progressive) {
    return compressJpeg(width, height, colour, TJPF_RGBA, TJSAMP_420, progressive ? TJFLAG_PROGRESSIVE : 0);
}

std::string largeJpegOf(int width, int height, SamplePixel colour) {
    jpeg_compress_struct writer{};
    jpeg_error_mgr errors{};
    writer.err = jpeg_std_error(&errors);  // a failure ends the program: these are fixed inputs
    jpeg_create_compress(&writer);
    // With a null pointer, jpeg_mem_dest allocates with malloc and enlarges the buffer as needed,
    // so the caller frees it.
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&writer, &memory, &size);
    writer.image_width = static_cast<JDIMENSION>(width);
    writer.image_height = static_cast<JDIMENSION>(height);
    writer.input_components = 3;
    writer.in_color_space = JCS_RGB;
    // The input colour space must be set before this call, which derives the file's own colour
    // space and tables from it.
    jpeg_set_defaults(&writer);
    jpeg_start_compress(&writer, TRUE);
    std::vector<JSAMPLE> row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), {colour.r, colour.g, colour.b});
    // jpeg_write_scanlines advances next_scanline, which ends the loop; the same row buffer serves
    // for every line.
    while (writer.next_scanline < writer.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&writer, rows, 1);
    }
    jpeg_finish_compress(&writer);
    jpeg_destroy_compress(&writer);
    // The pointer and the size are final only after jpeg_finish_compress has flushed the last
    // bytes.
    std::string bytes(reinterpret_cast<char*>(memory), size);
    std::free(memory);
    return bytes;
}

// Full chroma resolution (4:4:4), unlike the 4:2:0 of jpegOf.
std::string cmykJpegOf(int width, int height, SamplePixel cmyk) {
    return compressJpeg(width, height, cmyk, TJPF_CMYK, TJSAMP_444, 0);
}

std::string pngOf(int width, int height, SamplePixel colour) {
    const std::vector<uint8_t> pixels = rgbaOf(width, height, colour);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no memory given, the call only reports the size needed; the second call does the
    // writing.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("PNG sample could not be sized");
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("PNG sample could not be made");
    // The second call sets size to the bytes it really wrote, so the string is trimmed to that.
    bytes.resize(size);
    return bytes;
}

// The vector must hold width * height * 4 bytes; the length is not checked.
std::string pngOfPixels(int width, int height, const std::vector<uint8_t>& rgba, bool interlaced) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string bytes;
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) {
        // libpng wants non-const row pointers, hence the cast. They point into the caller's
        // vector, so no pixels are copied.
        rows.push_back(const_cast<png_bytep>(rgba.data()) + static_cast<size_t>(y) * static_cast<size_t>(width) * 4);
    }
    // Made before the jump point, so a failure's long jump skips no object.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("PNG sample could not be made");
    png_set_write_fn(
        png, &bytes,
        [](png_structp writer, png_bytep data, size_t size) {
            static_cast<std::string*>(png_get_io_ptr(writer))->append(reinterpret_cast<char*>(data), size);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    // Writes the header, the pixels and the end in one call. It takes the Adam7 passes from the
    // whole rows itself, so all rows must be set beforehand.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::string webpOf(int width, int height, SamplePixel colour) {
    const std::vector<uint8_t> pixels = rgbaOf(width, height, colour);
    uint8_t* webp = nullptr;
    // A size of 0 means the encoder failed, which the check for an empty string below turns into
    // an exception.
    const size_t size = WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &webp);
    std::string bytes(reinterpret_cast<char*>(webp), size);
    WebPFree(webp);
    if (bytes.empty()) throw std::runtime_error("WebP sample could not be made");
    return bytes;
}

std::string bmpOf(int width, int height, SamplePixel colour) {
    // BMP rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of colour and
    // takes (15 + 3) & ~3 = 16.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    std::string bytes = bmpHeaderOf(width, height);
    std::string row(rowBytes, '\0');
    for (int x = 0; x < width; ++x) {
        // BMP stores blue first. The padding bytes after the last pixel stay zero.
        row[x * 3] = static_cast<char>(colour.b);
        row[x * 3 + 1] = static_cast<char>(colour.g);
        row[x * 3 + 2] = static_cast<char>(colour.r);
    }
    // BMP stores a positive height bottom row first, which makes no difference here because the
    // rows are identical.
    for (int y = 0; y < height; ++y) bytes += row;
    return bytes;
}

std::string bmpHeaderOf(int width, int height) {
    // The padding rule must match the one in bmpOf, or the sizes in the header would disagree with
    // the rows that follow. The largest size used, 20000 x 20000, gives 1,200,000,000 bytes, which
    // still fits 32 bits.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
    std::string bytes = "BM";
    // The file size counts the 14-byte file header and the 40-byte information header: for 40 x 30
    // it is 54 + 3600 = 3654.
    putLE(bytes, 54 + pixelBytes, 4);
    putLE(bytes, 0, 4);
    putLE(bytes, 54, 4);   // where the pixels start
    putLE(bytes, 40, 4);   // BITMAPINFOHEADER
    putLE(bytes, static_cast<uint32_t>(width), 4);
    putLE(bytes, static_cast<uint32_t>(height), 4);
    putLE(bytes, 1, 2);    // planes
    putLE(bytes, 24, 2);   // bits per pixel
    putLE(bytes, 0, 4);    // no compression
    putLE(bytes, pixelBytes, 4);
    putLE(bytes, 2835, 4);
    putLE(bytes, 2835, 4);
    putLE(bytes, 0, 4);
    putLE(bytes, 0, 4);
    return bytes;
}

std::string gifHeaderOf(int width, int height) {
    // The sides take two bytes each, so 65535 is the largest this header can claim.
    std::string bytes = "GIF89a";
    putLE(bytes, static_cast<uint32_t>(width), 2);
    putLE(bytes, static_cast<uint32_t>(height), 2);
    // The top bit says a table follows and the low three bits, here 1, give its size as 2^(1+1) =
    // 4 entries. The 12 bytes of that table are not written here, so a caller making a whole file
    // must append them next.
    bytes += '\x81';  // a global colour table of 4 entries
    bytes += '\0';
    bytes += '\0';
    return bytes;
}

std::string gifOf(int width, int height, SamplePixel colour) {
    std::string bytes = gifHeaderOf(width, height);
    // The explicit length is needed because a string made from the bare literal would end at its
    // first zero. This is entry 0, black; the colour becomes entry 1, the index gifPixels writes,
    // and the six zeros fill entries 2 and 3.
    bytes += std::string("\0\0\0", 3);
    bytes += static_cast<char>(colour.r);
    bytes += static_cast<char>(colour.g);
    bytes += static_cast<char>(colour.b);
    bytes += std::string(6, '\0');
    bytes += ',';  // image descriptor
    putLE(bytes, 0, 2);
    putLE(bytes, 0, 2);
    putLE(bytes, static_cast<uint32_t>(width), 2);
    putLE(bytes, static_cast<uint32_t>(height), 2);
    // No flags: the frame has no colour table of its own and is not interlaced.
    bytes += '\0';
    // A size of 2 makes 4 the clear code and 5 the end code, with codes starting at 3 bits.
    // gifPixels relies on all three.
    bytes += '\x02';  // LZW minimum code size
    bytes += gifPixels(width * height);
    bytes += ';';
    return bytes;
}

std::string tiffOf(int width, int height, SamplePixel colour) {
    // libtiff writes to a file; the sample is that file's bytes.
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, otherwise the file would land in the root folder.
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/quarn-sample-XXXXXX";
    // mkstemp creates the file and writes its real name over the X's in path. The descriptor is
    // then closed because TIFFOpen opens the file again by name.
    const int descriptor = mkstemp(path.data());
    if (descriptor < 0) throw std::runtime_error("TIFF sample has no file to go to");
    ::close(descriptor);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) throw std::runtime_error("TIFF sample could not be made");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), {colour.r, colour.g, colour.b});
    for (int y = 0; y < height; ++y) TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    // Closing writes the directory that describes the picture, so the file can be read back only
    // after this.
    TIFFClose(tiff);
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        // fread returns 0 at the end of the file, which stops the loop; a short last read is
        // appended at its true length.
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
        std::fclose(file);
    }
    ::unlink(path.c_str());
    return bytes;
}

std::string heifOf(int width, int height, SamplePixel colour, bool av1) {
    std::string bytes;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    const heif_compression_format format = av1 ? heif_compression_AV1 : heif_compression_HEVC;
    // With no encoder for the format, everything inside is skipped and the empty string comes
    // back. A failed encode ends the same way, since only the writer callback fills bytes.
    if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok) {
        heif_image* image = nullptr;
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows are found through the stride libheif reports, as it may pad them beyond
                // width * 3.
                uint8_t* pixel = plane + y * stride + x * 3;
                pixel[0] = colour.r;
                pixel[1] = colour.g;
                pixel[2] = colour.b;
            }
        }
        heif_encoder_set_lossy_quality(encoder, 90);
        // The fastest settings: the tests' pictures are one colour, and some are large.
        heif_encoder_set_parameter(encoder, av1 ? "speed" : "preset", av1 ? "9" : "ultrafast");
        if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
            // The 1 is the version of the writer structure. The lambda captures nothing, so it
            // converts to the plain function pointer libheif needs, and the string reaches it
            // through the last argument of heif_context_write.
            heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* target) {
                                   static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
                                   return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                               }};
            heif_context_write(context, &writer, &bytes);
        }
        heif_image_release(image);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return bytes;
}

std::string jpegWithOversizedHuffmanTable() {
    std::string bytes = "\xFF\xD8";
    // 510 is as far as two one-byte counts can go, well past the 256 symbols a table may have.
    const int codes = 2 * 255;
    bytes += "\xFF\xC4";
    // The segment length counts its own two bytes but not the marker: 2 + 1 + 16 + 510 = 529,
    // written as 02 11.
    const uint32_t length = 2 + 1 + 16 + codes;
    bytes += static_cast<char>(length >> 8);
    bytes += static_cast<char>(length & 0xFF);
    bytes += '\0';  // a DC table, number 0
    std::string counts(16, '\0');
    // Entries 14 and 15 count the codes of 15 and 16 bits. Each count is a legal byte by itself;
    // only their sum exceeds the limit.
    counts[14] = static_cast<char>(255);
    counts[15] = static_cast<char>(255);
    bytes += counts;
    // The symbols run from 0 to 255 and then start again, so the segment really has the 510 bytes
    // its length promises.
    for (int i = 0; i < codes; ++i) bytes += static_cast<char>(i & 0xFF);
    bytes += "\xFF\xD9";
    return bytes;
}

// Each side must be from 1 to 16384, as a larger one would spill into the neighbouring bits.
std::string losslessWebpClaiming(int width, int height) {
    // A solid lossless image takes no bits per pixel, so its header's 14-bit sides can say anything.
    std::string bytes = webpOf(4, 4, {200, 200, 200, 200});
    uint32_t bits = 0;
    // Byte 21 follows the 12-byte RIFF header, the 8-byte chunk header and the signature byte. The
    // cast through uint8_t keeps bytes above 0x7F from being sign-extended over the others.
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[21 + i])) << (8 * i);
    // The low 28 bits hold width - 1 and height - 1, 14 bits each; the top four (alpha flag and
    // version) are kept. For 8000 x 6000 the new bits are 7999 | 5999 << 14 = 0x5DBDF3F.
    bits = (bits & ~0x0FFFFFFFu) | static_cast<uint32_t>(width - 1) | (static_cast<uint32_t>(height - 1) << 14);
    for (int i = 0; i < 4; ++i) bytes[21 + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return bytes;
}

// That is 268,402,689 pixels, over a billion bytes once decoded to RGBA.
std::string webpClaimingGigapixels() { return losslessWebpClaiming(16383, 16383); }

// Three bytes per pixel and no alpha. The encoder needs the whole picture at once, so width *
// height * 3 bytes are held while it runs.
std::string lossyWebpOf(int width, int height, SamplePixel colour) {
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) row.insert(row.end(), {colour.r, colour.g, colour.b});
    std::vector<uint8_t> pixels;
    pixels.reserve(row.size() * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) pixels.insert(pixels.end(), row.begin(), row.end());
    uint8_t* webp = nullptr;
    const size_t size = WebPEncodeRGB(pixels.data(), width, height, width * 3, 50, &webp);
    std::string bytes(reinterpret_cast<char*>(webp), size);
    WebPFree(webp);
    if (bytes.empty()) throw std::runtime_error("lossy WebP sample could not be made");
    return bytes;
}

std::string bilevelPngOf(int width, int height, bool interlaced) {
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    putBE(header, static_cast<uint32_t>(width));
    putBE(header, static_cast<uint32_t>(height));
    // The explicit length keeps the zero bytes, which would otherwise end the literal. With the
    // interlace byte the header payload comes to the required 13 bytes.
    header += std::string("\x01\x00\x00\x00", 4);  // 1 bit, grey, deflate, no filter
    header += interlaced ? '\x01' : '\x00';         // Adam7, or none
    pngChunk(png, "IHDR", header);
    // Adam7's seven passes, each a smaller picture of its own rows (x0, y0, dx, dy); without
    // interlacing, one pass of every pixel.
    static const int kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const int kWhole[1][4] = {{0, 0, 1, 1}};
    size_t rawSize = 0;
    for (const auto& pass : interlaced ? std::vector<const int*>(std::begin(kAdam7), std::end(kAdam7))
                                       : std::vector<const int*>{kWhole[0]}) {
        const int x0 = pass[0], y0 = pass[1], dx = pass[2], dy = pass[3];
        // Rounds up to count the columns x0, x0 + dx and so on inside the picture: at width 10 the
        // second pass (x0 4, dx 8) has (10 - 4 + 7) / 8 = 1. A picture too narrow to reach x0 has
        // none.
        const size_t passWidth = width > x0 ? static_cast<size_t>((width - x0 + dx - 1) / dx) : 0;
        const size_t passHeight = height > y0 ? static_cast<size_t>((height - y0 + dy - 1) / dy) : 0;
        // Each row is a filter byte and then its pixels at eight to a byte: 8193 x 8193 without
        // interlacing takes (1 + 1025) * 8193 = 8,406,018 bytes. A pass without columns has no
        // rows at all, not even filter bytes.
        if (passWidth > 0) rawSize += (1 + (passWidth + 7) / 8) * passHeight;
    }
    // Zeros serve both as the filter byte for "none" and as black pixels, so the buffer needs no
    // further filling.
    const std::string raw(rawSize, '\0');
    // The worst-case size for the buffer; compress2 replaces it with the real one, to which packed
    // is then cut.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  raw.size(), Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("PNG sample could not be compressed");
    packed.resize(size);
    pngChunk(png, "IDAT", packed);
    pngChunk(png, "IEND", "");
    return png;
}

std::string gifScreenOf(int width, int height) {
    std::string bytes = gifHeaderOf(width, height);
    // Entries 0 and 1, black and white; six more zeros complete the four entries gifHeaderOf
    // announces.
    bytes += std::string("\0\0\0\xFF\xFF\xFF", 6);
    bytes += std::string(6, '\0');
    bytes += ',';  // image descriptor: one pixel at the top left
    putLE(bytes, 0, 2);
    putLE(bytes, 0, 2);
    // The frame is 1 x 1 whatever the screen says. At 8000 x 8000, a decoder that allocates the
    // whole screen as RGBA needs 256,000,000 bytes for it.
    putLE(bytes, 1, 2);
    putLE(bytes, 1, 2);
    bytes += '\0';
    bytes += '\x02';  // LZW minimum code size
    bytes += gifPixels(1);
    bytes += ';';
    return bytes;
}

std::string progressiveJpegClaiming(int width, int height) {
    std::string bytes = jpegOf(16, 16, {200, 100, 50, 255}, true);
    // FF C2 marks a progressive frame. Only the first match is patched, and the scan data after it
    // still belongs to the 16 x 16 picture.
    const size_t frame = bytes.find("\xFF\xC2");
    if (frame == std::string::npos) throw std::runtime_error("progressive JPEG sample has no frame");
    // After the marker: length (2), precision (1), height (2), width (2).
    bytes[frame + 5] = static_cast<char>(height >> 8);
    // Sizes are stored high byte first: 8000 is 0x1F40, so 1F and then 40. Two bytes allow at most
    // 65535.
    bytes[frame + 6] = static_cast<char>(height & 0xFF);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width & 0xFF);
    return bytes;
}

std::vector<NamedSample> goodImageSamples() {
    // The fuzz run expects every good sample to decode to exactly 40 x 30, so a change of size
    // here must be made there too.
    const SamplePixel colour{200, 100, 50, 255};
    std::vector<NamedSample> samples = {
        {"jpeg", jpegOf(40, 30, colour)},
        {"progressive jpeg", jpegOf(40, 30, colour, true)},
        {"cmyk jpeg", cmykJpegOf(40, 30, {255, 128, 0, 255})},
        {"png", pngOf(40, 30, colour)},
        {"webp", webpOf(40, 30, colour)},
        {"bmp", bmpOf(40, 30, colour)},
        {"gif", gifOf(40, 30, colour)},
        {"tiff", tiffOf(40, 30, colour)},
    };
    // HEIC only where an encoder is installed; decoding it needs none.
    if (std::string heic = heifOf(40, 30, colour); !heic.empty()) samples.push_back({"heif", std::move(heic)});
    return samples;
}

// The fuzz run stops if any of these decodes, so an addition must be one the decoder refuses. They
// also join its seeds and are copied for each damaged input, so their length in bytes affects its
// speed.
std::vector<NamedSample> craftedImages() {
    return {
        {"jpeg with a Huffman table of 510 codes", jpegWithOversizedHuffmanTable()},
        {"webp of 16383 x 16383", webpClaimingGigapixels()},
        {"png of 16385 x 1", bilevelPngOf(16385, 1)},
        {"png of 8193 x 8193", bilevelPngOf(8193, 8193)},
        {"gif header of 16384 x 16384", gifHeaderOf(16384, 16384)},
        {"bmp header of 20000 x 20000", bmpHeaderOf(20000, 20000)},
        // Within the limits on size, but each would take hundreds of megabytes to decode.
        {"gif of 8000 x 8000 with a frame of one pixel", gifScreenOf(8000, 8000)},
        {"bmp header of 8000 x 8000", bmpHeaderOf(8000, 8000)},
        {"progressive jpeg claiming 8000 x 8000", progressiveJpegClaiming(8000, 8000)},
        {"lossless webp of 8000 x 6000", losslessWebpClaiming(8000, 6000)},
    };
}

}  // namespace qn::test
