#pragma once
// Pictures for the cover decoder's tests and its random-input run: small good images of every
// format it reads, made here with each format's encoder, and crafted files that once broke or
// exhausted a decoder (a Huffman table longer than the format allows, a few bytes that claim
// gigapixels).
#include <cstdint>
#include <string>
#include <vector>

namespace qn::test {

struct SamplePixel {
    uint8_t r, g, b, a;
};

// Every pixel the same colour.
std::string jpegOf(int width, int height, SamplePixel colour, bool progressive = false);
// The same, written a row at a time: a large picture without its pixels ever in memory at once.
std::string largeJpegOf(int width, int height, SamplePixel colour);
// CMYK as such files store it (inverted: 255 is no ink), each pixel's four values from the colour.
std::string cmykJpegOf(int width, int height, SamplePixel cmyk);
std::string pngOf(int width, int height, SamplePixel colour);
// These RGBA pixels, interlaced (Adam7) when asked.
std::string pngOfPixels(int width, int height, const std::vector<uint8_t>& rgba, bool interlaced);
std::string webpOf(int width, int height, SamplePixel colour);  // lossless
std::string bmpOf(int width, int height, SamplePixel colour);   // 24 bits, no alpha
std::string gifOf(int width, int height, SamplePixel colour);   // one frame, opaque
std::string tiffOf(int width, int height, SamplePixel colour);  // RGB, one row per strip
// HEIC (HEVC), or AVIF (AV1) when asked; empty where the encoder is not installed.
std::string heifOf(int width, int height, SamplePixel colour, bool av1 = false);

// Lossy, a few kilobytes for one colour however large.
std::string lossyWebpOf(int width, int height, SamplePixel colour);

// A JPEG whose Huffman table counts more than 256 codes.
std::string jpegWithOversizedHuffmanTable();
// A 38-byte lossless WebP that decodes to that many pixels of one colour (sides up to 16384).
std::string losslessWebpClaiming(int width, int height);
std::string webpClaimingGigapixels();  // 16383 x 16383
// A valid 1-bit greyscale PNG of the size (compressed, it stays small however large it is).
std::string bilevelPngOf(int width, int height, bool interlaced = false);
// A valid GIF whose screen has the size and whose one frame is a single pixel.
std::string gifScreenOf(int width, int height);
// A small progressive JPEG whose frame says it has the size.
std::string progressiveJpegClaiming(int width, int height);
// Headers that claim the size and nothing after them.
std::string gifHeaderOf(int width, int height);
std::string bmpHeaderOf(int width, int height);

struct NamedSample {
    std::string name;
    std::string bytes;
};
// The good samples (one per format, a progressive JPEG besides) and the crafted files.
std::vector<NamedSample> goodImageSamples();
std::vector<NamedSample> craftedImages();

}  // namespace qn::test
