// The providers asked when ScreenScraper has no image for a game, each as its record says, in
// turn until one has a cover.
#include <vector>

#include "covers/cover_time.h"
#include "covers/other_providers.h"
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
std::optional<CoverHit> askProvider(const OtherProvider& provider, const OtherAsking& asking,
                                    const std::string& query) {
    if (provider.byStoreId) {
        if (std::optional<CoverHit> hit = provider.byStoreId(asking)) return hit;
    }
    const std::vector<std::string> titles = provider.titles(query);
    bool listedGames = false;
    for (const std::string& title : titles) {
        OtherAnswer answer = provider.search(asking, title, true);
        if (answer.hit) return answer.hit;
        listedGames = listedGames || answer.listedGames;
    }
    if (titles.empty() || !listedGames || !isAvailable(provider.provider)) return std::nullopt;
    const std::optional<std::string> shorter = shorterTitle(titles.front());
    if (!shorter) return std::nullopt;
    return provider.search(asking, *shorter, false).hit;
}

}  // namespace

std::optional<CoverHit> askOtherProviders(ScrapeFacts& facts, RejectedProviders& rejected) {
    std::vector<std::string> slugs;
    if (facts.emulator) {
        if (const std::optional<EmulatorPlatform> platform = emulatorPlatform(&*facts.emulator)) slugs = platform->platforms;
    }
    for (const OtherProvider& provider : otherProviders()) {
        bool unremembered = false;  // a provider that cannot tell a refusal has nowhere to keep one
        bool& refused = provider.refusal ? rejected.*provider.refusal : unremembered;
        if (refused || !isAvailable(provider.provider) || !isConfigured(provider.provider)) continue;
        std::string platformIds;
        if (provider.platformIds) {
            platformIds = provider.platformIds(slugs, facts.system);
            if (platformIds.empty()) continue;
        }
        const OtherAsking asking{facts.game, std::move(platformIds), metadata::regionPriority(), refused};
        std::optional<CoverHit> hit = askProvider(provider, asking, facts.query);
        facts.game.*provider.checkedAt = currentTime();
        if (hit) return hit;
    }
    return std::nullopt;
}

}  // namespace qn::covers
