#pragma once
// The games a signed-in GOG account owns: the stored refresh token is traded for an access token,
// then the account's product list is read page by page. Each product brings its title, cover and
// systems. Blocking: the import job only.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storefronts/store_game.h"
#include "storefronts/store_requests.h"

namespace qn::storefronts {

// Throws StoreError: "Not signed in.", the token failures, or a failed or unreadable page; games
// of earlier pages are then dropped, so half a list never counts as the whole account.
std::vector<StoreGame> gogOwned();

struct GogProductsPage {
    std::vector<StoreGame> games;  // in answer order
    double totalPages = 1;         // as the page gives it: 1 when missing
};

// One product page. A page without "products", or with "totalPages" or "worksOn" flags of another
// type, throws StoreError "GOG response could not be read.".
GogProductsPage readGogProductsPage(const nlohmann::json& answer);

}  // namespace qn::storefronts
