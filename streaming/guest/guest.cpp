#include "streaming/guest/guest.h"

#include <cstdio>

namespace qn::guest {

int run(const std::string&, unsigned, bool) {
    std::fprintf(stderr, "Quarn: the streaming guest window is not built yet; --headless joins without one.\n");
    return 1;
}

}  // namespace qn::guest
