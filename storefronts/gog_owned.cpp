/*
 * Fetches the list of games a GOG account owns and turns each product page into StoreGame records.
 * gogOwned trades the stored refresh token for an access token, then asks for pages from 1 upward
 * and hands each answer to readGogProductsPage. The parser does no network work, so it can be run
 * on plain JSON. A StoreError from any step ends the fetch, so the caller gets the whole list or
 * none of it.
 */
#include "storefronts/gog_owned.h"

#include <nlohmann/json.hpp>

#include "foundation/endpoints.h"
#include "foundation/web_address.h"
#include "storefronts/accounts.h"
#include "storefronts/store_requests.h"
#include "storefronts/store_tokens.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

constexpr const char* kGogUnreadable = "GOG response could not be read.";
// Far beyond any real account; a broken page count is not followed for ever.
constexpr int kGogMaxPages = 1000;

// A "worksOn" flag: false when missing; any type but a boolean makes the page unreadable.
bool worksOnFlag(const json& worksOn, const char* name) {
    const auto flag = worksOn.find(name);
    if (flag == worksOn.end()) return false;
    if (!flag->is_boolean()) throw StoreError(kGogUnreadable);
    return flag->get<bool>();
}

}  // namespace

GogProductsPage readGogProductsPage(const json& answer) {
    GogProductsPage page;
    // A fraction is kept as it is: 2.9 lets gogOwned read page 2 and stop there. Null or text
    // counts as unreadable.
    if (const auto total = answer.find("totalPages"); total != answer.end()) {
        if (total->is_boolean()) {
            page.totalPages = total->get<bool>() ? 1 : 0;
        } else if (total->is_number()) {
            page.totalPages = total->get<double>();
        } else {
            throw StoreError(kGogUnreadable);
        }
    }
    const auto products = answer.find("products");
    if (products == answer.end() || !products->is_array()) throw StoreError(kGogUnreadable);
    for (const json& product : *products) {
        StoreGame game;
        game.store = Storefront::GOG;
        game.id = textMember(product, "id");
        game.title = textMember(product, "title");
        // An entry without an id or a title is skipped; it does not fail the page.
        if (game.id.empty() || game.title.empty()) continue;
        if (const std::string image = textMember(product, "image"); !image.empty()) {
            // Covers are fetched later: only an address on the web, never a file or another scheme.
            const std::string cover = "https:" + image + ".jpg";
            if (isWebAddress(cover)) game.coverUrl = cover;
        }
        // Without a "worksOn" object platforms stays unset, which differs from the empty list that
        // all-false flags give.
        if (const auto worksOn = product.find("worksOn"); worksOn != product.end() && worksOn->is_object()) {
            game.platforms = platformList(worksOnFlag(*worksOn, "Windows"), worksOnFlag(*worksOn, "Mac"),
                                          worksOnFlag(*worksOn, "Linux"));
        }
        page.games.push_back(std::move(game));
    }
    return page;
}

std::vector<StoreGame> gogOwned() {
    const std::string refresh = refreshToken(Storefront::GOG);
    if (refresh.empty()) throw StoreError("Not signed in.");
    const std::string accessToken = gogToken({{"grant_type", "refresh_token"}, {"refresh_token", refresh}});
    const std::string base = endpoint("gog_embed", "https://embed.gog.com");
    std::vector<StoreGame> games;
    for (int page = 1;; ++page) {
        http::Request request;
        request.url = base + "/account/getFilteredProducts?mediaType=1&page=" + std::to_string(page);
        request.headers = {{"Authorization", "Bearer " + accessToken}};
        GogProductsPage read = readGogProductsPage(requestJson("GOG", request));
        games.insert(games.end(), std::make_move_iterator(read.games.begin()),
                     std::make_move_iterator(read.games.end()));
        // The count comes from the page just read. With 3 pages the loop ends after page 3, as 4 >
        // 3; a count of 0 still gives page 1.
        if (page + 1 > read.totalPages) return games;
        // Tested after the return above, so exactly 1000 pages still succeed.
        if (page >= kGogMaxPages) throw StoreError(kGogUnreadable);
    }
}

}  // namespace qn::storefronts
