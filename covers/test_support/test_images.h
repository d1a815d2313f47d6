#pragma once
// Test support: real image files for cover tests, small enough to build in memory.
#include <string>

namespace qn::test {

// A PNG of one colour (8-bit RGB), decodable by any image reader.
std::string solidPng(int width, int height, unsigned char r, unsigned char g, unsigned char b);

}  // namespace qn::test
