#include "selftest/selftest.h"

#include <cstdio>

namespace qn::selftest {

int run() {
    // Not a pass: without the checks nothing was verified, so the run fails.
    std::fprintf(stderr, "Quarn: the self-test is not built yet.\n");
    return 1;
}

}  // namespace qn::selftest
