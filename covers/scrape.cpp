#include "covers/scrape.h"

#include <atomic>

#include "foundation/log.h"

namespace qn::covers {
namespace {
std::atomic<int> cancelRequest{0};
}

void scrapeNewGames(std::string reason) {
    // Cover scraping is not part of this build yet: nothing is fetched, and the log says so.
    log("Cover scrape (" + reason + ") skipped: cover art and metadata are not available in this build");
}

int cancelScrape() {
    return cancelRequest.exchange(1);
}

}  // namespace qn::covers
