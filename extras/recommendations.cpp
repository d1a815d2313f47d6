/*
 * Turns JSON documents into the shared list of recommendations and keeps that list up to date.
 * load fills the state from the settings, the seed and the cached copy in that order, so a later
 * accepted document replaces an earlier one. refreshIfNeeded may then queue fetchRemote as a job,
 * which puts the downloaded body through the same parseFile before caching it. Parsing works on
 * local values and takes the state's lock only for the final swap, so readers on other threads see
 * either the old data or the new.
 */
#include "extras/recommendations.h"

#include <cstddef>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "extras/recommendations_state.h"
#include "foundation/http.h"
#include "foundation/ids.h"
#include "foundation/jobs.h"
#include "foundation/json_members.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "foundation/web_address.h"

namespace qn::resources {
extern const unsigned char recommendationsSeed[];
extern const std::size_t recommendationsSeedSize;
}  // namespace qn::resources

namespace qn::recs {
namespace {

using nlohmann::json;

constexpr const char* kFetchedAtKey = "Library.Recommendations.FetchedAt";
constexpr const char* kRemoteUrlKey = "Library.Recommendations.RemoteUrl";

// A member read as a string: the fallback when missing; any other type rejects the document.
std::string strictStringMember(const json& object, const char* key, const char* fallback) {
    const json* found = findMember(object, key);
    if (found == nullptr) return fallback;
    // A JSON null counts as present, so "cover": null rejects the document just as a number would.
    if (!found->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a string");
    return found->get<std::string>();
}

// The entries of "games": an array's elements in order, an object's member values in key order.
std::vector<const json*> gameElements(const json& document) {
    std::vector<const json*> elements;
    const auto games = document.find("games");
    if (games == document.end() || !(games->is_array() || games->is_object())) return elements;
    // The pointers lead into the document, which must outlive the returned vector.
    for (const json& element : *games) elements.push_back(&element);
    return elements;
}

std::vector<Recommendation> readEntries(const json& document) {
    std::vector<Recommendation> entries;
    for (const json* element : gameElements(document)) {
        if (!element->is_object()) continue;
        Recommendation entry;
        entry.id = strictStringMember(*element, "id", "");
        entry.title = strictStringMember(*element, "title", "");
        entry.url = strictStringMember(*element, "url", "");
        // An entry without an id, title or url is dropped before its other members are read, so a
        // wrong type in those cannot reject the document.
        if (entry.id.empty() || entry.title.empty() || entry.url.empty()) continue;
        entry.store = strictStringMember(*element, "store", "gog");
        // Only JSON integers count: 367520.0 or "367520" leaves the id unset and the entry is
        // kept.
        if (const auto id = element->find("steamAppId"); id != element->end() && id->is_number_integer()) {
            entry.steamAppId = id->is_number_unsigned() ? static_cast<int32_t>(id->get<uint64_t>())
                                                        : static_cast<int32_t>(id->get<int64_t>());
        }
        entry.cover = strictStringMember(*element, "cover", "");
        // The image cache reads anything that is not a web address as a local file.
        if (!isWebAddress(entry.cover)) entry.cover.clear();
        entry.tags = stringArray(*element, "tags");
        entry.similarTo = stringArray(*element, "similarTo");
        entry.blurb = strictStringMember(*element, "blurb", "");
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

Guarded<State>& state() {
    static Guarded<State> shared;
    return shared;
}

std::vector<std::string> stringArray(const json& value, const char* member) {
    std::vector<std::string> strings;
    if (!value.is_object()) return strings;
    const auto found = value.find(member);
    if (found == value.end() || !found->is_array()) return strings;
    for (const json& element : *found) {
        if (element.is_string()) strings.push_back(element.get<std::string>());
    }
    return strings;
}

bool parseFile(std::string_view bytes) {
    try {
        const json document = json::parse(bytes.begin(), bytes.end(), nullptr, true, false);
        if (!document.is_object()) throw std::runtime_error("the document is not a JSON object");
        std::vector<Recommendation> entries = readEntries(document);
        // A document with no usable entry counts as rejected, so the earlier list stays.
        if (entries.empty()) return false;
        std::map<std::string, std::string> affiliate;
        if (const auto found = document.find("affiliate"); found != document.end() && found->is_object()) {
            for (const auto& [store, linkTemplate] : found->items()) {
                if (linkTemplate.is_string()) affiliate[store] = linkTemplate.get<std::string>();
            }
        }
        const auto remote = document.find("remoteUrl");
        const auto s = state().lock();
        s->entries = std::move(entries);
        s->affiliate = std::move(affiliate);
        // Without a text address the known one stays, whereas the link templates are replaced even
        // by an empty map.
        if (remote != document.end() && remote->is_string()) s->remoteUrl = remote->get<std::string>();
        return true;
    } catch (const std::exception& e) {
        log(std::string("recommendations failed to load: ") + e.what());
        return false;
    }
}

std::string cachePath() { return joinPath(dataFolder(), "recommendations.json"); }

void load() {
    const std::string configured = trim(Settings::instance().getString(kRemoteUrlKey, ""));
    // Set before any document is parsed, so that an address in the seed or cache overrides the
    // configured one. The lock ends with this statement; parseFile takes its own.
    state().lock()->remoteUrl = configured;
    if (resources::recommendationsSeedSize > 0) {
        parseFile({reinterpret_cast<const char*>(resources::recommendationsSeed), resources::recommendationsSeedSize});
    }
    std::string cached;
    if (readFile(cachePath(), cached) && !cached.empty()) parseFile(cached);
}

bool refreshDue(double fetchedAt, double now) { return now - fetchedAt >= kRefreshSeconds; }

void refreshIfNeeded() {
    std::string url;
    {
        const auto s = state().lock();
        if (s->refreshStarted || s->remoteUrl.empty()) return;
        // Tested and set under one lock, so two callers cannot both start a fetch. It is set
        // before the age check: a list that is still fresh uses up the run's check, a missing
        // address does not.
        s->refreshStarted = true;
        url = s->remoteUrl;
    }
    if (!refreshDue(Settings::instance().getDouble(kFetchedAtKey, 0.0), nowSeconds())) return;
    runAsync([url] { fetchRemote(url); });
}

void fetchRemote(const std::string& url) {
    http::Request request;
    request.url = url;
    request.maxBodyBytes = kMaxRemoteListBytes;
    const http::Response response = http::request(request);
    if (!response.error.empty() || response.status < 200 || response.status > 299) return;
    // Parsed before it is written, so that the cache file receives only accepted documents. A
    // failure here leaves the time stamp alone, and the next run may try again.
    if (!parseFile(response.body)) return;
    if (!writeFileAtomic(cachePath(), response.body)) log("recommendations: could not write the cache file");
    Settings::instance().set(kFetchedAtKey, nowSeconds());
}

}  // namespace qn::recs
