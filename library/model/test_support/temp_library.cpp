/*
 * Ties the process-wide store to the test's folder: the destructor closes it before `dir` is
 * destroyed.
 */
#include "library/model/test_support/temp_library.h"

#include <stdexcept>

namespace qn::test {

TempLibrary::TempLibrary(const std::string& prefix) : dir(prefix) {
    std::string error;
    if (!store.open(dir.file("GameLibrary.db"), error)) throw std::runtime_error("the library did not open: " + error);
}

TempLibrary::~TempLibrary() { store.close(); }

}  // namespace qn::test
