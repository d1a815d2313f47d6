// The providers asked when ScreenScraper has no image for a game, each as its record says, in
// turn until one has a cover.
#include <vector>

#include "covers/cover_time.h"
#include "covers/provider_records.h"
#include "covers/quotas.h"
#include "covers/scrape_steps.h"
#include "emulators/catalog_match.h"
#include "foundation/metadata_settings.h"
#include "foundation/text.h"
#include "library/scan/title_match.h"

namespace qn::covers {
namespace {

// The title cut after its sequel number, when that is another title.
std::optional<std::string> shorterTitle(const std::string& title) {
    std::optional<std::string> alt = titles::cutAfterSequelNumber(title);
    if (alt && equalsIgnoreCase(*alt, title)) return std::nullopt;
    return alt;
}

// The provider's titles in turn, then the first one cut after its sequel number when a search
// listed games and the provider may still be asked.
std::optional<CoverHit> askProvider(const ProviderRecord& provider, const FallbackAsking& asking,
                                    const std::string& query) {
    const Fallback& fallback = provider.fallback;
    if (fallback.byStoreId) {
        if (std::optional<CoverHit> hit = fallback.byStoreId(asking)) return hit;
    }
    const std::vector<std::string> titles = fallback.titles ? fallback.titles(query) : std::vector<std::string>{query};
    bool listedGames = false;
    for (const std::string& title : titles) {
        FallbackAnswer answer = fallback.search(asking, title, true);
        if (answer.hit) return answer.hit;
        listedGames = listedGames || answer.listedGames;
    }
    if (titles.empty() || !listedGames || !isAvailable(provider.provider)) return std::nullopt;
    const std::optional<std::string> shorter = shorterTitle(titles.front());
    if (!shorter) return std::nullopt;
    return fallback.search(asking, *shorter, false).hit;
}

}  // namespace

std::optional<CoverHit> askFallbackProviders(ScrapeFacts& facts, RejectedProviders& rejected, Reach& reach) {
    std::vector<std::string> slugs;
    if (facts.emulator) {
        if (const std::optional<EmulatorPlatform> platform = emulatorPlatform(&*facts.emulator)) slugs = platform->platforms;
    }
    for (const ProviderRecord* provider : providerRecords()) {
        const Fallback& fallback = provider->fallback;
        if (!fallback.search || rejected.refused.count(provider->provider) > 0 || !isAvailable(provider->provider) ||
            !provider->configured()) {
            continue;
        }
        std::string platformIds;
        if (fallback.platformIds) {
            platformIds = fallback.platformIds(slugs, facts.system);
            if (platformIds.empty()) continue;
        }
        Reach asked;
        const FallbackAsking asking{facts.game, std::move(platformIds), metadata::regionPriority(), asked};
        std::optional<CoverHit> hit = askProvider(*provider, asking, facts.query);
        if (asked.refused) rejected.refused.insert(provider->provider);
        rejected.reached[provider->provider].add(asked);
        reach.add(asked);
        if (fallback.checkedAt) facts.game.*fallback.checkedAt = currentTime();
        if (hit) return hit;
    }
    return std::nullopt;
}

}  // namespace qn::covers
