#pragma once
// Epic and GOG sign in through OAuth: the code their sign-in page ends with is exchanged for
// tokens, the refresh token goes to the keyring and the account name to the settings. Later
// fetches trade the stored refresh token for an access token through the same two requests.
// Every answer that brings a refresh token replaces the stored one at once, since the stores
// rotate them. Both requests identify themselves with the store's OAuth client (accounts.h): the
// built-in one unless the user saved another. Blocking: background jobs only.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "library/model/model_tables.h"
#include "storefronts/store_requests.h"

namespace qn::storefronts {

// POSTs the fields to Epic's token service. Returns the parsed answer (any JSON value). Throws
// StoreError: the keyring's reason when it cannot be asked for the client, "Epic sign-in expired. Sign in again." (400, 401), "Epic: ...",
// "Epic HTTP <status>", "Epic response could not be read.", or the keyring's reason when it
// refused the new refresh token.
nlohmann::json epicToken(const FormFields& fields);
// The same with GOG's token service (a GET); returns the non-empty access token.
std::string gogToken(const FormFields& fields);

// Signs in to Epic or GOG with the text the user pasted or the sign-in window read: a bare code,
// Epic's redirect page text or JSON, or GOG's redirect address. True when the account is stored,
// else false with the message for the user.
bool exchangeCode(Storefront store, const std::string& text, std::string& why);

// The code inside a (trimmed) pasted text, by each store's rules; "" when there is none.
std::string epicCodeFromText(const std::string& text);
std::string gogCodeFromText(const std::string& text);

}  // namespace qn::storefronts
