/*
 * Builds image and gzip bytes in memory with zlib, so tests need no files on disk. A PNG is its
 * signature followed by chunks, each written by one helper that adds the length and checksum
 * around the data. The gzip stream is produced piecewise from one reused block of zeros, so memory
 * use follows the packed size and not the unpacked one.
 */
#include "covers/test_support/test_images.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace qn::test {
namespace {

// Most significant byte first, as PNG stores its integers: 258 becomes 00 00 01 02.
void putBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data; a decoder
// rejects the chunk if the two ranges are mixed up. The type must have four characters.
void putChunk(std::string& out, const char* type, const std::string& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    putBigEndian(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                  static_cast<uInt>(typed.size()))));
}

}  // namespace

std::string solidPng(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    std::string header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace

    std::string rows;
    for (int y = 0; y < height; ++y) {
        // Each row starts with its own filter byte, so a 4 by 6 image takes 6 * (1 + 4 * 3) = 78
        // bytes before packing.
        rows += '\0';  // filter: none
        for (int x = 0; x < width; ++x) rows += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    }
    // Goes in as the room available, the worst case for this input, and comes back as the bytes
    // really written; hence the resize afterwards.
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
    return png;
}

std::string gzipOfZeros(size_t unpackedBytes) {
    z_stream stream{};
    // 15 window bits, +16 for the gzip wrapper.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    size_t left = unpackedBytes;
    int flush = Z_NO_FLUSH;
    do {
        // New input is handed over only once the last block is used up. The final block switches
        // to Z_FINISH, and from then on the loop only drains output. 2.5 MiB goes in as blocks of
        // 1, 1 and 0.5 MiB; a size of 0 finishes at once and gives a valid empty stream.
        if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            const size_t chunk = std::min(left, zeros.size());
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = static_cast<uInt>(chunk);
            left -= chunk;
            if (left == 0) flush = Z_FINISH;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        const int rc = deflate(&stream, flush);
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR only means that no progress was possible in this call, so the loop goes on
        // with a fresh output buffer.
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    } while (true);
    deflateEnd(&stream);
    return out;
}

}  // namespace qn::test
