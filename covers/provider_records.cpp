#include "covers/provider_records.h"

#include "covers/igdb_provider.h"
#include "covers/screenscraper_provider.h"
#include "covers/steamgriddb_provider.h"
#include "covers/thegamesdb_provider.h"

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
                names.push_back(records[next]->name);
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
            names.push_back(record->introduced ? record->introduced : record->name);
        }
        return listed(names, "and");
    }();
    return text;
}

}  // namespace qn::covers
