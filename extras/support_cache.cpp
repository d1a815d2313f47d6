// The cache of the maker's apps, "support_apps.json": what the last refresh gathered, shown at
// once on the next run while a new refresh runs.
#include <nlohmann/json.hpp>

#include "extras/support.h"
#include "foundation/paths.h"

namespace qn::support {
namespace {

using nlohmann::json;

// A string member, "" when missing; a member of another type throws and ends the load.
std::string text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return {};
    return found->get<std::string>();
}

App readApp(const json& element) {
    if (!element.is_object()) throw std::runtime_error("a cached app is not an object");
    App app;
    app.title = text(element, "title");
    app.blurb = text(element, "blurb");
    app.playId = text(element, "playId");
    app.appStoreId = text(element, "appStoreId");
    const auto listing = element.find("listing");
    if (listing == element.end() || !listing->is_object()) return app;
    app.hasListing = true;
    Listing& l = app.listing;
    l.name = text(*listing, "name");
    l.icon = text(*listing, "icon");
    l.summary = text(*listing, "summary");
    l.description = text(*listing, "description");
    l.developer = text(*listing, "developer");
    if (const auto rating = listing->find("rating"); rating != listing->end()) l.rating = rating->get<double>();
    if (const auto shots = listing->find("screenshots"); shots != listing->end() && shots->is_array()) {
        for (const json& shot : *shots) {
            if (shot.is_string()) l.screenshots.push_back(shot.get<std::string>());
        }
    }
    return app;
}

}  // namespace

std::string cachePath() { return joinPath(dataFolder(), "support_apps.json"); }

void loadCache(std::vector<App>& apps) {
    std::string bytes;
    if (!readFile(cachePath(), bytes)) return;
    try {
        const json document = json::parse(bytes);
        // An object's member values count as elements, a scalar is one element, null has none.
        for (const json& element : document) {
            App app = readApp(element);
            if (!app.title.empty()) apps.push_back(std::move(app));
        }
    } catch (const std::exception&) {
        // A damaged cache keeps what was read before the fault; the next refresh rewrites it.
    }
}

std::string cacheText(const std::vector<App>& apps) {
    json list = json::array();
    for (const App& app : apps) {
        json entry = {{"title", app.title}, {"blurb", app.blurb}, {"playId", app.playId}, {"appStoreId", app.appStoreId}};
        if (app.hasListing) {
            const Listing& l = app.listing;
            entry["listing"] = {{"name", l.name},           {"icon", l.icon},           {"summary", l.summary},
                                {"description", l.description}, {"developer", l.developer}, {"rating", l.rating},
                                {"screenshots", l.screenshots}};
        }
        list.push_back(std::move(entry));
    }
    return list.dump();
}

}  // namespace qn::support
