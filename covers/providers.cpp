#include "covers/providers.h"

#include "foundation/metadata_settings.h"
#include "foundation/text.h"

namespace qn::covers {

namespace {

const ProviderWords& wordsOf(Provider provider) {
    constexpr size_t count = sizeof kProviderWords / sizeof kProviderWords[0];
    const auto index = static_cast<size_t>(provider);
    return kProviderWords[index < count ? index : count - 1];
}

}  // namespace

const char* providerKey(Provider provider) { return wordsOf(provider).key; }

const char* providerName(Provider provider) { return wordsOf(provider).name; }

bool screenScraperUserConfigured() {
    if (metadata::screenScraperUserId().empty() || metadata::screenScraperUserPassword().empty()) return false;
    // Without a developer login of the user's own every request would be refused, so a scrape
    // must not count on ScreenScraper.
    return metadata::screenScraperStatus().configured;
}

bool igdbConfigured() {
    return !metadata::igdbClientId().empty() && !metadata::igdbClientSecret().empty();
}

bool isLocalPath(const std::string& source) {
    return !source.empty() && !startsWith(source, "http://") && !startsWith(source, "https://");
}

}  // namespace qn::covers
