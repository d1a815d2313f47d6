#include "storefronts/cover_resolution.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "foundation/endpoints.h"
#include "foundation/guarded.h"
#include "foundation/http.h"
#include "foundation/job_runner.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "foundation/web_address.h"
#include "library/model/store.h"
#include "storefronts/steam_scan.h"
#include "storefronts/store_requests.h"
#include "storefronts/workers.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

constexpr int kWorkers = 6;

std::optional<std::string> steamCover(const std::string& appId) {
    http::Request request;
    request.method = "HEAD";
    request.url = steamCoverUrl(appId);
    // The tall picture the game already has is there; anything else, a failed connection
    // included, falls back to the header picture.
    if (http::request(request).status == 200) return std::nullopt;
    // A check that the job's cancel cut short says nothing of the picture.
    if (currentJobCancelled()) return std::nullopt;
    return steamHeaderUrl(appId);
}

// The member when it is an object, else null.
const json* objectMember(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto member = value.find(key);
    return member != value.end() && member->is_object() ? &*member : nullptr;
}

std::optional<std::string> gogCover(const std::string& gameId) {
    http::Request request;
    request.url = endpoint("gog_gamesdb", "https://gamesdb.gog.com") + "/platforms/gog/external_releases/" + gameId;
    json answer;
    try {
        answer = requestJson("GOG", request);
    } catch (const StoreError& error) {
        log("GOG cover of " + gameId + " not found: " + error.message());
        return std::nullopt;
    }
    const json* game = objectMember(answer, "game");
    const json* cover = game ? objectMember(*game, "vertical_cover") : nullptr;
    if (!cover) return std::nullopt;
    const std::string format = textMember(*cover, "url_format");
    if (format.empty()) return std::nullopt;
    const std::string url = replaceAll(replaceAll(format, "{formatter}", ""), "{ext}", "jpg");
    // The image cache opens whatever a cover names: a server may name web addresses only.
    if (!isWebAddress(url)) return std::nullopt;
    return url;
}

struct CoverWork {
    const std::vector<CoverRequest>& requests;
    std::atomic<size_t> next{0};
    Guarded<std::vector<CoverResult>> results;
};

void coverWorker(CoverWork& work) {
    for (;;) {
        const size_t index = work.next.fetch_add(1);
        if (index >= work.requests.size() || currentJobCancelled()) return;
        const CoverRequest& request = work.requests[index];
        const std::optional<std::string> url = resolveCover(request.tag);
        if (!url) continue;
        work.results.lock()->push_back({request.gameId, *url, request.mergedCover});
    }
}

}  // namespace

std::optional<std::string> resolveCover(const std::string& tag) {
    const size_t colon = tag.find(':');
    const std::string storeKey = colon == std::string::npos ? tag : tag.substr(0, colon);
    const std::string id = colon == std::string::npos ? tag : tag.substr(colon + 1);
    // The id goes into the address as it is.
    if (!isAllDigits(id)) return std::nullopt;
    if (storeKey == "steam") return steamCover(id);
    if (storeKey == "gog") return gogCover(id);
    return std::nullopt;
}

void applyCovers(const std::vector<CoverResult>& results, Store& library) QN_REQUIRES(library.mutex) {
    for (const CoverResult& result : results) {
        const Game* game = library.findGame(result.gameId);
        // Gone, or the user chose another cover while the checks ran.
        if (!game || game->coverImageURLString != result.mergedCover) continue;
        Game updated = *game;
        updated.coverImageOptions = {result.url};
        updated.coverImageURLString = result.url;
        library.upsertGame(updated);
    }
}

void resolveCovers(std::vector<CoverRequest> requests) {
    CoverWork work{requests, {}, {}};
    runWorkers(kWorkers, [&work] { coverWorker(work); }, "Storefront covers");
    const std::vector<CoverResult> results = std::move(*work.results.lock());
    Store& library = Store::instance();
    if (!library.batch([&]() QN_REQUIRES(library.mutex) { applyCovers(results, library); })) {
        log("Storefront covers: the library could not be saved; " + std::to_string(results.size()) +
            " cover(s) not stored");
    }
}

}  // namespace qn::storefronts
