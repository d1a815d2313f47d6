#pragma once
// Test support: a library file no one may write, not even root (the tests run as root, whom a
// file's mode does not bind): the file system's immutable flag.
#include <string>

namespace qn::test {

// Sets or clears the immutable flag; false where the file system has none.
bool setImmutable(const std::string& path, bool on);

}  // namespace qn::test
