#pragma once
// Test support: real image files for cover tests, small enough to build in memory.
#include <cstddef>
#include <string>

namespace qn::test {

// A PNG of one colour (8-bit RGB), decodable by any image reader.
std::string solidPng(int width, int height, unsigned char r, unsigned char g, unsigned char b);

// A gzip stream of that many zero bytes: a few hundred kilobytes that unpack to anything, as a
// hostile server answers with "Content-Encoding: gzip".
std::string gzipOfZeros(size_t unpackedBytes);

}  // namespace qn::test
