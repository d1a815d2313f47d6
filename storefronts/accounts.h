#pragma once
// The signed-in account of each storefront and the store secrets. Account names and the Steam id
// live in the settings ("Storefronts.<store key>.AccountName", "Storefronts.Steam.SteamID");
// tokens and the Steam Web API key live only in the system keyring, service "storefronts". Nothing
// is cached: every call reads the current setting or secret. Any thread.
#include <string>

#include "library/model/model_tables.h"

namespace qn::storefronts {

// The secret under the key; "" when there is none or the keyring cannot be asked, which makes
// the store count as signed out.
std::string readSecret(const std::string& key);
// Stores the value; an empty one deletes the secret. False when the keyring refused, with its
// reason in `why`: the old secret then stays as it was.
bool writeSecret(const std::string& key, const std::string& value, std::string& why);

std::string steamApiKey();
// Trimmed first, so a blank entry deletes the key.
bool setSteamApiKey(const std::string& key, std::string& why);
std::string refreshToken(Storefront store);
bool setRefreshToken(Storefront store, const std::string& token, std::string& why);

// The OAuth client Epic and GOG sign-ins identify themselves with. Built in: each store's own
// public launcher client, the only kind a person can sign in with, since neither store registers
// clients for users. An id the user saves ("Storefronts.Epic.ClientID", "Storefronts.GOG.ClientID")
// or a secret ("epic.clientSecret", "gog.clientSecret" in the keyring) replaces the built-in one;
// clearing it returns to it, and the built-in values are never written anywhere. Steam has none.
// The client id in use: the saved one, else the built-in one.
std::string oauthClientId(Storefront store);
// The id the user saved; "" when none is.
std::string savedOauthClientId(Storefront store);
void setOauthClientId(Storefront store, const std::string& id);  // trimmed; "" removes it
// The client secret in use: the saved one, else the built-in one. When the keyring cannot be
// asked whether one is saved, "" with its reason in `why`.
std::string oauthClientSecret(Storefront store, std::string& why);
// The secret the user saved, for the field that edits it; "" when none is (the built-in secret is
// never shown), and "" with the reason in `why` when the keyring cannot be asked.
std::string savedOauthClientSecret(Storefront store, std::string& why);
bool setOauthClientSecret(Storefront store, const std::string& secret, std::string& why);  // trimmed

// The Steam account's id in decimal; "" when none is stored or the stored one is not all digits.
std::string steamId();
void setSteamId(const std::string& id);  // "" removes it
// The stored account name; for Steam without one, the Steam id.
std::string accountName(Storefront store);
void setAccountName(Storefront store, const std::string& name);  // "" removes it

// Epic and GOG: a refresh token is stored. Steam: a Steam id and either a refresh token or an
// API key are stored.
bool isSignedIn(Storefront store);
// Forgets the account: Steam's id and access token, then the store's refresh token and account
// name. The Steam API key stays. False when the keyring refused to delete a token, with the
// reason in `why` (cleared when it succeeds); the settings are cleared all the same.
bool signOut(Storefront store, std::string& why);

}  // namespace qn::storefronts
