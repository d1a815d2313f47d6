#include "extras/recommendations.h"

#include "foundation/log.h"

// Recommendations are not part of this build yet: there is no seed to load and nothing to fetch.
namespace qn::recs {

void load() {
    log("Recommendations not loaded: not available in this build");
}

void refreshIfNeeded() {}

}  // namespace qn::recs
