#include "covers/provider_records.h"

#include <algorithm>
#include <utility>

#include "covers/cover_time.h"
#include "covers/igdb_provider.h"
#include "covers/quotas.h"
#include "covers/screenscraper_provider.h"
#include "covers/steamgriddb_provider.h"
#include "covers/thegamesdb_provider.h"
#include "foundation/text.h"

namespace qn::covers {
namespace {

// The names joined with ", " and the word before the last one: "a, b or c".
std::string listed(const std::vector<std::string>& names, const std::string& last) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " " + last + " " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

const std::vector<const ProviderRecord*>& providerRecords() {
    // One row per provider, in the order they are asked, listed and shown.
    static const std::vector<const ProviderRecord*> records = {
        &screenScraperProvider(),
        &igdbProvider(),
        &steamGridDbProvider(),
        &theGamesDbProvider(),
    };
    return records;
}

const ProviderRecord& providerRecord(Provider provider) {
    for (const ProviderRecord* record : providerRecords()) {
        if (record->provider == provider) return *record;
    }
    return *providerRecords().back();
}

const std::vector<std::optional<double> Game::*>& checkTimes() {
    static const std::vector<std::optional<double> Game::*> members = [] {
        std::vector<std::optional<double> Game::*> list;
        for (const ProviderRecord* record : providerRecords()) {
            if (record->fallback.checkedAt) list.push_back(record->fallback.checkedAt);
        }
        return list;
    }();
    return members;
}

const std::string& credentialsText() {
    static const std::string text = [] {
        // Neighbours that want the same credential share it and the first one's article.
        std::vector<std::string> groups;
        const std::vector<const ProviderRecord*>& records = providerRecords();
        for (size_t first = 0; first < records.size();) {
            std::vector<std::string> names;
            size_t next = first;
            const std::string credential = records[first]->credential;
            for (; next < records.size() && records[next]->credential == credential; ++next) {
                names.push_back(providerName(records[next]->provider));
            }
            groups.push_back(std::string(records[first]->article) + " " + listed(names, "or") + " " + credential);
            first = next;
        }
        return listed(groups, "or");
    }();
    return text;
}

const std::string& askingOrderText() {
    static const std::string text = [] {
        std::vector<std::string> names;
        for (const ProviderRecord* record : providerRecords()) {
            names.push_back(record->introduced ? record->introduced : providerName(record->provider));
        }
        return listed(names, "and");
    }();
    return text;
}

const std::vector<Provider>& allProviders() {
    static const std::vector<Provider> providers = [] {
        std::vector<Provider> list;
        for (const ProviderRecord* record : providerRecords()) list.push_back(record->provider);
        return list;
    }();
    return providers;
}

std::vector<Provider> configuredProviders() {
    std::vector<Provider> providers;
    for (const ProviderRecord* record : providerRecords()) {
        if (record->configured()) providers.push_back(record->provider);
    }
    return providers;
}

bool allProvidersBlocked() {
    // Only a blocked provider can leave the configured ones all blocked: without one the quota
    // store answers alone, and the secrets that say which providers are configured stay unread.
    if (std::all_of(allProviders().begin(), allProviders().end(), isAvailable)) return false;
    const std::vector<Provider> providers = configuredProviders();
    if (providers.empty()) return false;
    for (Provider provider : providers) {
        if (isAvailable(provider)) return false;
    }
    return true;
}

std::string unreachedText(const std::vector<std::string>& names, const std::string& cause) {
    return listed(names, "and") + " could not be reached: " + (cause.empty() ? std::string("no answer") : cause) + ".";
}

std::string reachText(const RejectedProviders& run) {
    // Providers kept from being asked for the same cause share a sentence, in the order the first
    // of them is listed.
    std::vector<std::pair<std::string, std::vector<std::string>>> causes;
    std::vector<std::string> refusals;
    for (const ProviderRecord* record : providerRecords()) {
        const auto found = run.reached.find(record->provider);
        if (found == run.reached.end()) continue;
        const Reach& reach = found->second;
        const std::string name = providerName(record->provider);
        if (reach.refused || run.refused.count(record->provider) > 0) {
            refusals.push_back(name + " rejected your " + record->credential + ".");
        } else if (reach.nothingReached()) {
            auto same =
                std::find_if(causes.begin(), causes.end(), [&](const auto& c) { return c.first == reach.cause; });
            if (same == causes.end()) same = causes.insert(causes.end(), {reach.cause, {}});
            same->second.push_back(name);
        }
    }
    std::vector<std::string> sentences;
    for (const auto& [cause, names] : causes) sentences.push_back(unreachedText(names, cause));
    sentences.insert(sentences.end(), refusals.begin(), refusals.end());
    return join(sentences, " ");
}

std::string allBlockedMessage(bool stopped) {
    std::vector<std::string> names;
    std::optional<double> earliest;
    for (Provider provider : configuredProviders()) {
        names.push_back(providerName(provider));
        const QuotaStatus status = quotaStatus(provider);
        if (status.blockedUntil && (!earliest || *status.blockedUntil < *earliest)) earliest = status.blockedUntil;
    }
    std::string text = stopped ? "Scrape stopped: " : "Scrape not started: ";
    text += "every cover provider (";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    text += ") has reached its API limit.";
    if (earliest && *earliest > 0) text += " The first one resumes " + formatLocalTime(*earliest) + ".";
    return text;
}

}  // namespace qn::covers
