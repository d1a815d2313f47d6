#include "covers/providers.h"

#include "foundation/metadata_settings.h"
#include "foundation/text.h"

namespace qn::covers {

namespace {

thread_local std::string lastNoAnswerCause;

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

void noteNoAnswer(const std::string& cause) { lastNoAnswerCause = cause; }

void Reach::add(bool gave, LookupFailure failure) {
    if (gave) {
        answered = true;
        return;
    }
    switch (failure) {
    case LookupFailure::Unreachable:
        unreachable = true;
        if (cause.empty()) cause = lastNoAnswerCause;
        break;
    case LookupFailure::NotAsked:
        break;
    case LookupFailure::Failed:
        answered = true;
        break;
    case LookupFailure::Refused:
        answered = true;
        refused = true;
        break;
    }
}

void Reach::add(const Reach& other) {
    answered = answered || other.answered;
    unreachable = unreachable || other.unreachable;
    refused = refused || other.refused;
    if (cause.empty()) cause = other.cause;
}

bool isLocalPath(const std::string& source) {
    return !source.empty() && !startsWith(source, "http://") && !startsWith(source, "https://");
}

}  // namespace qn::covers
